#include "core/paths.h"

#include <openssl/evp.h>

#include <filesystem>

#include "core/path.h"
#include "core/private_folder.h"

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

std::string Paths::dataDir() const {
  std::string dir = joinPath(dataHome, "Nevo");
  makePrivateFolder(dir);
  return dir;
}

std::string Paths::installDir() const { return joinPath(joinPath(dataHome, "Programs"), "Nevo"); }

std::string Paths::installedExe() const { return joinPath(installDir(), "Nevo"); }

bool runningFromInstall(Platform& platform, const Paths& paths) {
  std::string running = cleanPath(platform.executablePath());
  std::string installed = cleanPath(paths.installedExe());
  if (platform.pathsIgnoreCase()) {
    running = lowerAscii(running);
    installed = lowerAscii(installed);
  }
  return running == installed;
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string instanceName(const Paths& paths) {
  return "Nevo-" + sha256Hex(lowerAscii(paths.installDir()));
}

}  // namespace nevo
