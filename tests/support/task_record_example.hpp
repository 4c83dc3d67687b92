#pragma once
// "metadata.json" of a blank 40 x 30 mm design printed at 2024-03-15 14:30:05, byte for byte.

#include <string>

namespace labeld::testing_support {

inline const std::string TASK_RECORD_EXAMPLE =
    "{\n"
    "  \"timestamp\": \"20240315_143005\",\n"
    "  \"job_type\": \"wysiwyg_print\",\n"
    "  \"label_width_mm\": 40,\n"
    "  \"label_height_mm\": 30,\n"
    "  \"canvas_width_front\": 400,\n"
    "  \"canvas_height_front\": 300,\n"
    "  \"elements\": [],\n"
    "  \"copies\": 1,\n"
    "  \"pages\": [\n"
    "    \"wysiwyg_20240315_143005/label_preview__20240315_143005.png\"\n"
    "  ]\n"
    "}";

}  // namespace labeld::testing_support
