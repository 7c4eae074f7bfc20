// The host's fixed places, from the user's data and configuration folders.
#pragma once

#include <string>

#include "core/crypto.h"  // sha256Hex
#include "platform/platform.h"

namespace nevo {

struct Paths {
  // On Linux each variable only when it holds an absolute path; a relative
  // one counts as unset. On Windows the variables as they are.
  std::string dataHome;    // $XDG_DATA_HOME, or ~/.local/share; %LOCALAPPDATA%
  std::string configHome;  // $XDG_CONFIG_HOME, or ~/.config; %APPDATA%
  std::string runtimeDir;  // $XDG_RUNTIME_DIR, "" when unset; "" on Windows

  // <data home>/Nevo, created with its parents at every call (errors ignored);
  // the folder, and each parent made here, is readable by its owner only.
  std::string dataDir() const;
  // <data home>/Programs/Nevo and the executable Nevo (Nevo.exe) in it.
  std::string installDir() const;
  std::string installedExe() const;
};

Paths pathsFor(Platform& platform);

// Whether the running executable is the installed one (after lexical cleaning;
// letter case ignored where the platform's paths ignore it).
bool runningFromInstall(Platform& platform, const Paths& paths);

// "Nevo-" and the SHA-256 of the lower-cased install directory path, 64 hex digits.
std::string instanceName(const Paths& paths);

}  // namespace nevo
