#include "renderer/element_paste.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "raster/image.hpp"

namespace labeld::renderer {
namespace {

// Only the part on the label is kept: blending it gives the very label blending the whole
// element gives, and an element wholly off the label keeps nothing.
TEST(OnLabel, KeepsWhatBlendingWouldUse) {
  struct Case {
    const char* what;
    std::int64_t x, y;
    bool kept;
  };
  raster::RgbaImage picture(30, 20);
  for (std::size_t k = 0; k < picture.pixels.size(); ++k) picture.pixels[k] = static_cast<std::uint8_t>(k * 37 % 251);
  raster::GreyImage ink(30, 20);
  for (std::size_t k = 0; k < ink.pixels.size(); ++k) ink.pixels[k] = static_cast<std::uint8_t>(k * 53 % 256);
  for (const Case c : {Case{"inside", 5, 5, true}, Case{"over the upper left corner", -7, -3, true},
                       Case{"over the lower right corner", 60, 45, true}, Case{"over the left edge", -10, 10, true},
                       Case{"left of it", -30, 0, false}, Case{"below it", 0, 50, false}}) {
    for (const bool is_ink : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (is_ink ? ", ink" : ", picture"));
      const ElementPaste whole = is_ink ? ElementPaste{ink, c.x, c.y} : ElementPaste{picture, c.x, c.y};
      raster::GreyImage expected(70, 50, 200);
      paste_element(expected, whole);
      const std::optional<ElementPaste> kept = on_label(whole, 70, 50);
      EXPECT_EQ(kept.has_value(), c.kept);
      raster::GreyImage label(70, 50, 200);
      paste_element(label, kept);
      EXPECT_EQ(label, expected);
    }
  }
}

}  // namespace
}  // namespace labeld::renderer
