// Writes a pixel frame as an 8-bit RGB PNG file, through libpng.
#pragma once

#include <string>

#include "platform/pixels/frame.h"

namespace ce::display {

// False, with the reason in *error, when the file cannot be written; a
// failed write leaves no partial file behind.
bool WritePng(const PixelFrame& frame, const std::string& path, std::string* error);

}  // namespace ce::display
