#pragma once
// Page templates: read from the program directory's "templates" folder on first use and
// kept for the life of the process; every inserted value is HTML-escaped.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <mstch/mstch.hpp>

namespace labeld::service {

// "&" "<" ">" '"' "'" as &amp; &lt; &gt; &#34; &#39;.
std::string html_escape(const std::string& text);

class PageTemplates {
 public:
  explicit PageTemplates(std::filesystem::path folder);

  // Renders the template `name` with `values`. Throws when the template cannot be read.
  // Safe from any thread.
  std::string render(const std::string& name, const mstch::node& values) const;

 private:
  const std::string& load(const std::string& name) const;

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> loaded_;
};

}  // namespace labeld::service
