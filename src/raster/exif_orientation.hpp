#pragma once
// Turning a photograph upright from the orientation its camera recorded.

#include <string>

#include "raster/image.hpp"

namespace labeld::raster {

// Orientation metadata as a picture file carries it, copied out by the decoder and read
// only by the orientation step, so a damaged block never stops the picture from opening.
struct PictureMetadata {
  std::string exif;              // a TIFF block ("II" or "MM" first): JPEG Exif segment, PNG eXIf
  std::string raw_profile_exif;  // a PNG "Raw profile type exif" text: the block written in hex
  std::string xmp;               // an XMP packet
};

// The Orientation (tag 274) of IFD0 in the EXIF block, else the digit of
// "tiff:Orientation" in the XMP packet; 1 when neither names one. A value outside 1..8
// counts as 1. Throws std::runtime_error when the EXIF block cannot be read.
int picture_orientation(const PictureMetadata& metadata);

// A new image made upright for `orientation` 1..8 (2 to 4 keep the size, 5 to 8 swap it);
// any other value gives an unchanged copy.
RgbaImage apply_orientation(const RgbaImage& image, int orientation);

}  // namespace labeld::raster
