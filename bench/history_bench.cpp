// The history page with thousands of tasks: every request lists the folder and parses every
// record, so its cost grows with the history.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "service/page_templates.hpp"
#include "service/pages.hpp"

namespace {

namespace fs = std::filesystem;

// A history of `tasks` records shaped like the ones a print writes: a text, a table and a
// small picture as a data URL.
class History {
 public:
  explicit History(int tasks) {
    std::string pattern = (fs::temp_directory_path() / "labeld-history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "templates");
    std::ofstream(root_ / "templates" / "history.html")
        << "{{#entries}}<li><img src=\"{{image}}\"> {{base}} {{meta.timestamp}} {{meta.label_width_mm}}x"
           "{{meta.label_height_mm}} {{meta.copies}} {{element_count}} <a "
           "href=\"{{reprint_url}}\">r</a></li>{{/entries}}";
    const std::string picture = "data:image/png;base64," + std::string(4000, 'A');
    for (int i = 0; i < tasks; ++i) {
      std::string stamp = "20250101_";
      stamp.append(std::to_string(100000 + i));
      const fs::path task = root_ / "history" / ("wysiwyg_" + stamp);
      fs::create_directories(task);
      std::ofstream(task / "metadata.json")
          << R"({"timestamp": ")" << stamp
          << R"(", "job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30, )"
             R"("canvas_width_front": 400, "canvas_height_front": 300, "elements": [)"
             R"({"type": "text", "x": 10, "y": 10, "content": "标签 Label", "fontSize": 24}, )"
             R"({"type": "table", "x": 10, "y": 100, "rows": 3, "cols": 2}, )"
             R"({"type": "image", "x": 200, "y": 10, "src": ")"
          << picture << R"("}], "copies": 1, "pages": ["wysiwyg_)" << stamp << "/label_preview__" << stamp
          << R"(.png"]})";
    }
  }
  ~History() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

std::string url_for(std::string_view endpoint, const labeld::http::PathParams& values) {
  std::string url(endpoint);
  for (const auto& value : values) url.append("/").append(value.second);
  return url;
}

void BM_HistoryPage(benchmark::State& state) {
  const History history(static_cast<int>(state.range(0)));
  const labeld::service::PageTemplates templates(history.root() / "templates");
  for (auto _ : state) {
    benchmark::DoNotOptimize(labeld::service::history_page(templates, history.root() / "history", url_for));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HistoryPage)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
