#include "core/path.h"
#include "core/paths.h"

namespace nevo {

namespace {

// A folder from an XDG variable: the base directory rules ignore a relative
// one, as if the variable were unset (with XDG_DATA_HOME=. the program would
// otherwise install into, and remove from, whatever folder it was started in).
std::string xdgFolder(Platform& platform, const char* name) {
  const std::string value = platform.env(name);
  return !value.empty() && value[0] == '/' ? value : "";
}

}  // namespace

Paths pathsFor(Platform& platform) {
  Paths p;
  const std::string home = platform.homeDir();
  p.dataHome = xdgFolder(platform, "XDG_DATA_HOME");
  if (p.dataHome.empty()) p.dataHome = joinPath(home, ".local/share");
  p.configHome = xdgFolder(platform, "XDG_CONFIG_HOME");
  if (p.configHome.empty()) p.configHome = joinPath(home, ".config");
  p.runtimeDir = xdgFolder(platform, "XDG_RUNTIME_DIR");
  return p;
}

}  // namespace nevo
