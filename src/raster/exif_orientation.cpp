/*
 * Finds the orientation a camera recorded and redraws an RGBA image upright for it.
 * picture_orientation looks in the EXIF block first, decoding it from the PNG hex text when only
 * that form is present and dropping the six-byte Exif prefix when there is one, and lets
 * TiffReader find the Orientation entry of IFD0. Only when EXIF yields nothing does it scan the
 * XMP packet. Every value outside 1 to 8 becomes 1. apply_orientation then fills each row of the
 * new image by walking the old one in a straight line.
 */
#include "raster/exif_orientation.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace labeld::raster {
namespace {

constexpr std::uint16_t ORIENTATION_TAG = 0x0112;
constexpr std::uint16_t TIFF_SHORT = 3;
constexpr std::uint16_t TIFF_LONG = 4;
constexpr std::size_t IFD_ENTRY_BYTES = 12;
constexpr std::string_view EXIF_PREFIX{"Exif\0\0", 6};

// Reads numbers from a TIFF block in the byte order its first two bytes name. The constructor
// rejects anything shorter than the 8-byte header, so the reads at offsets 2 and 4 always lie
// inside the block.
class TiffReader {
 public:
  explicit TiffReader(std::string_view block) : block_(block) {
    if (block_.size() < 8) throw std::runtime_error("EXIF block too short for a TIFF header");
    if (block_.starts_with("II")) {
      big_endian_ = false;
    } else if (block_.starts_with("MM")) {
      big_endian_ = true;
    } else {
      throw std::runtime_error("EXIF block has no TIFF byte order mark");
    }
    // Bytes 2 and 3 must hold 42 in the chosen order; a block with a valid byte order mark but
    // other data stops here.
    if (u16(2) != 42) throw std::runtime_error("EXIF block is not TIFF data");
  }

  // The Orientation entry of IFD0: its value, 0 for an entry of another type, nothing
  // when IFD0 has no such entry.
  std::optional<std::uint32_t> orientation() const {
    const std::size_t ifd = u32(4);
    // The block holds at least 8 bytes, so size minus 2 cannot wrap; the check leaves room for the
    // 2-byte entry count.
    if (ifd > block_.size() - 2) throw std::runtime_error("EXIF IFD0 offset points past the end of the block");
    const std::size_t count = u16(ifd);
    // count is at most 65535, so the product cannot overflow. Once this passes, every read below,
    // up to an entry's value at entry + 8, lies inside the block.
    if (ifd + 2 + count * IFD_ENTRY_BYTES > block_.size()) {
      throw std::runtime_error("EXIF IFD0 runs past the end of the block");
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t entry = ifd + 2 + k * IFD_ENTRY_BYTES;
      if (u16(entry) != ORIENTATION_TAG) continue;
      const std::uint16_t type = u16(entry + 2);
      // An entry that declares zero values gives 0, which as_orientation later turns into 1.
      if (u32(entry + 4) == 0) return 0;
      // A value that fits in four bytes sits inline at entry + 8; a SHORT uses the first two of
      // them.
      if (type == TIFF_SHORT) return u16(entry + 8);
      if (type == TIFF_LONG) return u32(entry + 8);
      return 0;
    }
    return std::nullopt;
  }

 private:
  std::uint32_t byte(std::size_t at) const { return static_cast<unsigned char>(block_[at]); }
  std::uint16_t u16(std::size_t at) const {
    // Example: bytes 0x01 0x02 read as 0x0102 in "MM" order and as 0x0201 in "II" order.
    return static_cast<std::uint16_t>(big_endian_ ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at));
  }
  std::uint32_t u32(std::size_t at) const {
    return big_endian_ ? static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2)
                       : static_cast<std::uint32_t>(u16(at + 2)) << 16 | u16(at);
  }

  std::string_view block_;
  bool big_endian_ = false;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The text form: a blank line, the profile's name, its byte count, then the bytes in hex
// spread over lines.
std::string decode_raw_profile(std::string_view text) {
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && is_blank(text[at])) ++at;
  };
  skip_blanks();
  while (at < text.size() && !is_blank(text[at])) ++at;
  skip_blanks();
  std::size_t length = 0;
  const std::size_t digits_start = at;
  // The loop throws as soon as the count passes the text's size, so the running count never
  // overflows.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    length = length * 10 + static_cast<std::size_t>(text[at] - '0');
    // Two hex digits per byte: a longer count cannot be honoured by this text.
    if (length > text.size()) throw std::runtime_error("EXIF raw profile declares more bytes than it holds");
  }
  if (at == digits_start) throw std::runtime_error("EXIF raw profile has no byte count");

  std::string bytes;
  bytes.reserve(length);
  while (bytes.size() < length) {
    skip_blanks();
    // Both digits of a pair must exist. Blanks are skipped only between pairs, so a pair split by
    // a blank fails the hex check below.
    if (at + 1 >= text.size()) throw std::runtime_error("EXIF raw profile ends before its declared length");
    const int high = hex_value(text[at]);
    const int low = hex_value(text[at + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("EXIF raw profile holds a character that is not hex");
    // Example: the pair "4A" gives the byte 0x4A.
    bytes += static_cast<char>(high << 4 | low);
    at += 2;
  }
  return bytes;
}

std::string_view without_exif_prefix(std::string_view block) {
  if (block.starts_with(EXIF_PREFIX)) block.remove_prefix(EXIF_PREFIX.size());
  return block;
}

// Attribute form tiff:Orientation="6" (either quote) or element form
// <tiff:Orientation>6</tiff:Orientation>.
std::optional<int> xmp_orientation(std::string_view xmp) {
  constexpr std::string_view NAME = "tiff:Orientation";
  // Searching again from at + 1 moves past a match that is in neither form, such as the name
  // followed by another character.
  for (std::size_t at = xmp.find(NAME); at != std::string_view::npos; at = xmp.find(NAME, at + 1)) {
    std::string_view rest = xmp.substr(at + NAME.size());
    if (rest.starts_with("=\"") || rest.starts_with("='")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with(">")) {
      rest.remove_prefix(1);
    } else {
      continue;
    }
    // Only the first digit is read, so "10" gives 1. When no digit follows, the search goes on to
    // the next occurrence.
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') return rest[0] - '0';
  }
  return std::nullopt;
}

int as_orientation(std::uint32_t value) { return value >= 1 && value <= 8 ? static_cast<int>(value) : 1; }

}  // namespace

int picture_orientation(const PictureMetadata& metadata) {
  std::string decoded;
  std::string_view exif = metadata.exif;
  // The hex text is used only when no binary block was given. `decoded` owns the bytes, so `exif`
  // stays valid while it is read.
  if (exif.empty() && !metadata.raw_profile_exif.empty()) {
    decoded = decode_raw_profile(metadata.raw_profile_exif);
    exif = decoded;
  }
  if (!exif.empty()) {
    // A readable block without an Orientation entry falls through to XMP; a block that cannot be
    // read throws.
    if (const auto value = TiffReader(without_exif_prefix(exif)).orientation()) return as_orientation(*value);
  }
  if (const auto value = xmp_orientation(metadata.xmp)) return as_orientation(static_cast<std::uint32_t>(*value));
  return 1;
}

RgbaImage apply_orientation(const RgbaImage& image, int orientation) {
  // Orientation 1 and unknown values return a copy.
  if (orientation < 2 || orientation > 8) return image;
  const int w = image.width;
  const int h = image.height;
  // 5 to 8 exchange rows and columns, so the new width is the old height.
  const bool swaps = orientation >= 5;
  RgbaImage upright(swaps ? h : w, swaps ? w : h);

  // Each new row walks the old image in a straight line: from `start`, one `step` per pixel.
  struct Walk {
    int x;
    int y;
    int dx;
    int dy;
  };
  // Example for 6 with w = 3, h = 2: the upright image is 2 wide and 3 high. Its row 0 starts at
  // old (0, 1) and steps to (0, 0), so the old left column, read upward, becomes the top row.
  auto walk_for_row = [&](int y) -> Walk {
    switch (orientation) {
      case 2:
        return {w - 1, y, -1, 0};
      case 3:
        return {w - 1, h - 1 - y, -1, 0};
      case 4:
        return {0, h - 1 - y, 1, 0};
      case 5:
        return {y, 0, 0, 1};
      case 6:
        return {y, h - 1, 0, -1};
      case 7:
        return {w - 1 - y, h - 1, 0, -1};
      default:
        // Orientation 8, the only value left after the range check above.
        return {w - 1 - y, 0, 0, 1};
    }
  };
  for (int y = 0; y < upright.height; ++y) {
    const Walk walk = walk_for_row(y);
    const auto stride = static_cast<std::ptrdiff_t>(image.stride());
    // Byte offsets: x counts 4 bytes per pixel and y a whole stride. step is negative when the
    // walk runs left or up, so both offsets are signed.
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(walk.x) * 4 + walk.y * stride;
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(walk.dx) * 4 + walk.dy * stride;
    std::uint8_t* to = upright.row(y);
    for (int x = 0; x < upright.width; ++x) std::memcpy(to + x * 4, image.pixels.data() + start + x * step, 4);
  }
  return upright;
}

}  // namespace labeld::raster
