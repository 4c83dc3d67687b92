#include "service/routes.hpp"

#include <utility>

namespace labeld::service {

void add_service_routes(http::Router& router, RouteHandlers handlers) {
  // Only the designer's own files are open. A print's record, preview and diagnostic image
  // hold what was printed, and the camera shows the room: all need the login the pages do.
  router.add({{"GET"}, "/static/<path:filename>", "static", false, std::move(handlers.static_file)});
  router.add({{"GET"}, "/", "index", true, std::move(handlers.index)});
  router.add({{"GET"}, "/history", "history", true, std::move(handlers.history)});
  router.add({{"GET"},
              "/static/history/<task_id>/<filename>",
              "static_history_file",
              true,
              std::move(handlers.static_history_file)});
  router.add(
      {{"GET"}, "/static/uploads/<filename>", "static_uploads_file", true, std::move(handlers.static_uploads_file)});
  router.add({{"GET"}, "/reprint/<task_id>", "reprint_task", true, std::move(handlers.reprint_task)});
  router.add({{"POST"}, "/print_label_wysiwyg", "print_label_wysiwyg", true, std::move(handlers.print_label_wysiwyg)});
  router.add({{"GET"}, "/video_feed", "video_feed", true, std::move(handlers.video_feed)});
}

}  // namespace labeld::service
