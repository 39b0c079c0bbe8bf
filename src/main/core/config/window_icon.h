// The default window icon: raw RGBA pixels, rows top to bottom, stored uncompressed so that no
// image decoding is needed to create the window.
#pragma once

#include <cstdint>
#include <span>

namespace inkmere {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// Defined in the generated sources, converted from config/icons/icon.png at build time.
WindowIcon default_window_icon();

}  // namespace inkmere
