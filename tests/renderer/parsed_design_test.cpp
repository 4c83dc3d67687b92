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

// A design of pictures parses to about its text; one of many tiny values, in a member no
// renderer reads, to many times it, and is refused before it takes that.
TEST(ParsedDesign, ADesignTakingMoreThanTwiceItsTextIsRefused) {
  const DesignCase cases[] = {
      {"a picture of 4 MB", R"({"elements": [{"type": "image", "src": "data:image/png;base64,)" +
                                std::string(4 << 20, 'A') + R"("}]})", false},
      {"a million empty objects", R"({"pad": )" + empty_objects(1'000'000) + R"(, "elements": []})", true},
  };
  for (const DesignCase& c : cases) {
    if (c.refused) {
      try {
        ParsedDesign::parse(c.body);
        ADD_FAILURE() << c.what << " was parsed";
      } catch (const std::length_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(" MiB of memory once parsed, twice the size of its text"),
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
