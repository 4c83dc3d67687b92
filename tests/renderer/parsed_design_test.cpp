#include "renderer/parsed_design.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace labeld::renderer {
namespace {

struct DesignCase {
  const char* what;
  std::string body;
  bool refused;
};

std::string empty_objects(std::size_t count) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "{}" : ",{}";
  return list + "]";
}

std::string ten_thousand_texts() {
  const std::string text =
      R"({"type": "text", "id": "text-40-130", "x": 40, "y": 130, "width": 320, "height": 30, "scaleX": 1,)"
      R"( "scaleY": 1, "rotation": 0, "content": "Hello 你好, World 世界 2024", "fontSize": 24})";
  std::string list = text;
  for (int i = 1; i < 10'000; ++i) list += ", " + text;
  return list;
}

// A design of pictures parses to about its text, one of many elements to a few times it;
// one of many tiny values, in a member no renderer reads, to many times it, and is refused
// before it takes that.
TEST(ParsedDesign, ADesignTakingMoreThanTwiceItsTextIsRefused) {
  const DesignCase cases[] = {
      {"a picture of 4 MB",
       R"({"elements": [{"type": "image", "src": "data:image/png;base64,)" + std::string(4 << 20, 'A') + R"("}]})",
       false},
      {"ten thousand text elements", R"({"elements": [)" + ten_thousand_texts() + "]}", false},
      {"a million empty objects", R"({"pad": )" + empty_objects(1'000'000) + R"(, "elements": []})", true},
  };
  for (const DesignCase& c : cases) {
    if (c.refused) {
      try {
        ParsedDesign::parse(c.body);
        ADD_FAILURE() << c.what << " was parsed";
      } catch (const std::length_error& failure) {
        EXPECT_NE(
            std::string(failure.what()).find(" MiB of memory once parsed, twice the size of its text or all that"),
            std::string::npos)
            << failure.what();
      }
    } else {
      const auto design = ParsedDesign::parse(c.body);
      ASSERT_TRUE(design) << c.what;
      EXPECT_TRUE(design->data().IsObject());
    }
  }
  EXPECT_FALSE(ParsedDesign::parse("{not json"));
}

}  // namespace
}  // namespace labeld::renderer
