#pragma once
// The service's route table: each path it answers, with its methods, the endpoint name
// links are built from, and whether the login guard runs first. The handlers come from the
// caller, so whatever routes requests (the service, its tests, the fuzz targets) goes by
// this one table.

#include "http/router.hpp"

namespace labeld::service {

// One handler for each route of the table.
struct RouteHandlers {
  http::Handler static_file;
  http::Handler index;
  http::Handler history;
  http::Handler static_history_file;
  http::Handler static_uploads_file;
  http::Handler reprint_task;
  http::Handler print_label_wysiwyg;
  http::Handler video_feed;
};

// Adds the table's routes to `router` in the order that decides between equal patterns.
void add_service_routes(http::Router& router, RouteHandlers handlers);

}  // namespace labeld::service
