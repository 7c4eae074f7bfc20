// The Linux platform: GTK 3, WebKitGTK 4.1 and POSIX.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace nevo {

std::unique_ptr<Platform> makeLinuxPlatform();

}  // namespace nevo
