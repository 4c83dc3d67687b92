/*
 * Renders mustache templates from one folder and keeps each file's text in a map under a mutex, so
 * a name is read from disk once per process. The constructor makes html_escape the engine's
 * process-wide escape, so every value that render inserts is escaped.
 */
#include "service/page_templates.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace labeld::service {

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

PageTemplates::PageTemplates(std::filesystem::path folder) : folder_(std::move(folder)) {
  // The engine's escape function is process-wide; every page of this service is HTML.
  mstch::config::escape = html_escape;
}

// On a miss the whole file is read as binary and stored. A missing or unreadable file throws and
// stores nothing, so a later call tries the disk again.
const std::string& PageTemplates::load(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (const auto found = loaded_.find(name); found != loaded_.end()) return found->second;
  std::ifstream in(folder_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("template not found: " + name);
  std::ostringstream content;
  content << in.rdbuf();
  // std::map never moves its nodes, so the reference outlives the lock.
  return loaded_.emplace(name, content.str()).first->second;
}

std::string PageTemplates::render(const std::string& name, const mstch::node& values) const {
  return mstch::render(load(name), values);
}

}  // namespace labeld::service
