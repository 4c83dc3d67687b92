#include "service/app.hpp"

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "camera/camera.hpp"
#include "http/open_file_limit.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "print_queue/printer_queue.hpp"
#include "print_queue/worker_thread.hpp"
#include "renderer/history_record.hpp"
#include "renderer/machine_memory.hpp"
#include "renderer/print_request.hpp"
#include "renderer/render_memory.hpp"
#include "renderer/render_pool.hpp"
#include "renderer/status_reply.hpp"
#include "service/auth.hpp"
#include "service/file_routes.hpp"
#include "service/pages.hpp"
#include "service/print_route.hpp"
#include "service/reprint.hpp"
#include "service/routes.hpp"
#include "service/settings.hpp"
#include "service/video_feed.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;

// The application's configuration: set once at start, read by the handlers.
struct AppConfig {
  // Set from the deployment's setting as the service's configuration asks. It would sign
  // state kept in a client's cookie (a session, a message for the next page); no route keeps
  // any and no answer sets a cookie, so nothing reads it yet.
  std::string secret_key;
  std::string upload_folder;
  std::string history_folder;
  raster::RowWorkers* render_workers;  // shared by every print
};

http::Response json_answer(const renderer::StatusReply& reply) {
  http::Response response;
  response.status = reply.http_status;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = renderer::status_reply_body(reply);
  return response;
}

// Existing folders are accepted as they are; a file in the way fails the start.
void create_folder(const fs::path& folder) {
  fs::create_directories(folder);
  if (!fs::is_directory(folder)) {
    throw std::runtime_error("cannot create the folder " + folder.string() + ": a file of that name is in the way");
  }
}

RouteHandlers route_handlers(const http::Router& router, const AppConfig& config, const PageTemplates& templates,
                             const fs::path& program_dir) {
  const auto url_for = [&router](std::string_view endpoint, const http::PathParams& values) {
    return router.url_for(endpoint, values);
  };
  RouteHandlers handlers;
  handlers.static_file = [program_dir](const http::Request& request, const http::PathParams& params) {
    return static_file(request, program_dir / "static", params.at(0).second);
  };
  handlers.index = [&templates](const http::Request&, const http::PathParams&) { return index_page(templates); };
  handlers.history = [&templates, &config, url_for](const http::Request&, const http::PathParams&) {
    return history_page(templates, config.history_folder, url_for);
  };
  handlers.static_history_file = [program_dir](const http::Request& request, const http::PathParams& params) {
    return static_history_file(request, program_dir / renderer::HISTORY_FOLDER, params.at(0).second,
                               params.at(1).second);
  };
  handlers.static_uploads_file = [program_dir](const http::Request& request, const http::PathParams& params) {
    return static_uploads_file(request, program_dir / renderer::UPLOAD_FOLDER, params.at(0).second);
  };
  handlers.reprint_task = [&config](const http::Request&, const http::PathParams& params) {
    return json_answer(reprint_task(params.at(0).second, config.history_folder));
  };
  handlers.print_label_wysiwyg = [&config](const http::Request& request, const http::PathParams&) {
    renderer::PrintSettings settings;
    settings.upload_folder = config.upload_folder;
    settings.history_folder = config.history_folder;
    settings.workers = config.render_workers;
    return json_answer(print_label_request(request.header("Content-Type").value_or(""), request.body, settings));
  };
  handlers.video_feed = [](const http::Request& request, const http::PathParams&) { return video_feed(request); };
  return handlers;
}

}  // namespace

fs::path program_directory() { return fs::canonical("/proc/self/exe").parent_path(); }

int run_service() {
  // A closed standard output (a service manager's pipe gone) must not kill the process on
  // the next log record; the failed write is reported instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Idle clients must not use up the descriptors that answering needs.
  http::raise_open_file_limit();
  // Before any other thread allocates: the allocator's arrangement is fixed from then on.
  renderer::keep_freed_render_memory();
  // First of all that logs: every record of the process goes to the log's file and standard output.
  try {
    log::configure();
  } catch (const std::exception& failure) {
    std::cerr << "labeld: cannot open the log: " << failure.what() << "\n";
    return 1;
  }
  try {
    const fs::path program_dir = program_directory();
    camera::setup_camera(program_dir);

    // Everything the connection threads use lives until the process ends: they are
    // detached, and the process leaves without running destructors.
    auto& templates = *new PageTemplates(program_dir / "templates");
    auto& router = *new http::Router();

    auto& render_pool = *new renderer::RenderPool(renderer::default_render_threads());
    auto& config = *new AppConfig{secret_key(), renderer::UPLOAD_FOLDER, renderer::HISTORY_FOLDER, &render_pool};
    create_folder(config.upload_folder);
    create_folder(config.history_folder);
    renderer::remove_partial_files(config.history_folder);

    set_up_auth(admin_password());

    add_service_routes(router, route_handlers(router, config, templates, program_dir));
    print_queue::start_printer_worker();

    http::ServerConfig server;
    server.port = SERVICE_PORT;
    server.login_guard = check_login;
    server.body_budget = static_cast<std::uint64_t>(renderer::machine_memory_limits().request_bodies);
    const int status = http::run_server(router, server);
    if (status == 0) {
      // Jobs still waiting are dropped; the one being written is let finish (within the
      // stop's time-out) so the printer is not left with half a label.
      print_queue::print_job_queue.drop_waiting();
      print_queue::stop_printer_worker();
    }
    return status;
  } catch (const std::exception& failure) {
    std::cerr << "labeld: start-up failed: " << failure.what() << "\n";
    return 1;
  }
}

}  // namespace labeld::service
