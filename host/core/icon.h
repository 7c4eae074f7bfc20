// The application icon: a dark-grey frame around a square split along its
// rising diagonal into a white upper-left and an orange lower-right triangle.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"

namespace nevo {

// The picture at n × n: 3 bytes (red, green, blue) a pixel, rows top down.
std::vector<unsigned char> iconPixels(int n);
// RGB pixels of an n × n picture as a PNG file (8-bit truecolour), zlib's
// default compression.
std::string encodePng(const std::vector<unsigned char>& rgb, int n);
// n × n pixels as a PNG file (8-bit truecolour, every pixel opaque).
std::string PNG(int n);
// A one-image ICO file holding PNG(n).
std::string ICO(int n);
// The executable's icon group as an ICO file: PNG(256), then the picture at
// 64, 48, 32 and 16 pixels, each reduced from the 256-pixel one by averaging
// the area every smaller pixel covers.
std::string resourceIcon();
// Writes ICO(64) to nevo.ico in the data directory and puts it on the window;
// when the file cannot be written the window keeps its default icon.
void setIcon(App& app);

}  // namespace nevo
