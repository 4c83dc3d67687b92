#pragma once
// Printing a stored history task again from its 1-bit preview.

#include <filesystem>
#include <string>

#include "print_queue/printer_queue.hpp"
#include "print_queue/worker_thread.hpp"
#include "renderer/status_reply.hpp"

namespace labeld::service {

// Queues the preview of task `task_id` of `history_folder` once more, with "PRINT 1", after
// checking that `printer_device` can take it. Answers every refusal and every failure after
// the record was read as a reply; a record that cannot be read or is not a JSON object
// throws (the server's 500 page).
renderer::StatusReply reprint_task(const std::string& task_id, const std::filesystem::path& history_folder,
                                   print_queue::PrintJobQueue& queue = print_queue::print_job_queue,
                                   const std::string& printer_device = std::string(print_queue::PRINTER_DEVICE));

}  // namespace labeld::service
