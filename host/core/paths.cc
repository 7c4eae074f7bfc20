/*
 * Derives the program's folders from the data home and compares or hashes them as text, without
 * asking the file system whether two names mean the same place.
 */
#include "core/paths.h"

#include "core/crypto.h"
#include "core/path.h"
#include "core/private_folder.h"

namespace nevo {

std::string Paths::dataDir() const {
  std::string dir = joinPath(dataHome, "Nevo");
  makePrivateFolder(dir);
  return dir;
}

std::string Paths::installDir() const { return joinPath(joinPath(dataHome, "Programs"), "Nevo"); }

std::string Paths::installedExe() const {
#ifdef _WIN32
  return joinPath(installDir(), "Nevo.exe");
#else
  return joinPath(installDir(), "Nevo");
#endif
}

bool runningFromInstall(Platform& platform, const Paths& paths) {
  std::string running = cleanPath(platform.executablePath());
  std::string installed = cleanPath(paths.installedExe());
  if (platform.pathsIgnoreCase()) {
    running = lowerAscii(running);
    installed = lowerAscii(installed);
  }
  return running == installed;
}

std::string instanceName(const Paths& paths) {
  // Lower-casing makes spellings of the directory that differ in ASCII case share one name, and
  // the hash gives it a fixed length.
  return "Nevo-" + sha256Hex(lowerAscii(paths.installDir()));
}

}  // namespace nevo
