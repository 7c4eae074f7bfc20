#include "core/paths.h"

namespace nevo {

// %LOCALAPPDATA% as it is: when it is unset the folders come out relative to
// wherever the program was started, which is the system's own doing.
Paths pathsFor(Platform& platform) {
  Paths p;
  p.dataHome = platform.env("LOCALAPPDATA");
  p.configHome = platform.env("APPDATA");
  return p;
}

}  // namespace nevo
