#pragma once

// Picture bytes for tests: a JPEG of one colour made by the decoding library itself, and a
// one-pixel GIF. Tests only.

#include <cstdint>
#include <vector>

namespace kit::test {

// A `width` x `height` JPEG of the colour `rgba` (0xRRGGBBAA); empty when encoding failed.
std::vector<std::uint8_t> jpegData(int width, int height, std::uint32_t rgba);
// A GIF of one red pixel.
const std::vector<std::uint8_t>& redPixelGIF();

}  // namespace kit::test
