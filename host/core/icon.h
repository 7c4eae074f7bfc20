// The application icon: a dark-grey frame around a square split along its
// rising diagonal into a white upper-left and an orange lower-right triangle.
#pragma once

#include <string>

#include "core/app.h"

namespace nevo {

// n × n pixels as a PNG file (8-bit truecolour, every pixel opaque).
std::string PNG(int n);
// A one-image ICO file holding PNG(n).
std::string ICO(int n);
// Writes ICO(64) to nevo.ico in the data directory and puts it on the window;
// when the file cannot be written the window keeps its default icon.
void setIcon(App& app);

}  // namespace nevo
