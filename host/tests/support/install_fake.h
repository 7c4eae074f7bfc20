// A fake platform that also answers the installation calls, and a user's
// folders under a temporary home.
#pragma once

#include <string>
#include <vector>

#include "core/paths.h"
#include "tests/support/fake_platform.h"

namespace nevo {

class InstallTestPlatform : public FakePlatform {
 public:
  bool askYesNo(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  Status runProgram(const std::string& program, const std::vector<std::string>& args) override {
    programs.push_back(program);
    programs.insert(programs.end(), args.begin(), args.end());
    if (realPrograms) return Platform::runProgram(program, args);
    return Status::Error(program + ": not found");
  }
  Status removeLater(const std::vector<std::string>& folders) override {
    removals.push_back(folders);
    return Status();
  }
  std::string desktopDir() override { return desktop; }

  bool answer = true;
  bool realPrograms = false;  // run the helper programs for real
  std::string desktop;
  std::vector<std::string> questions, programs;
  std::vector<std::vector<std::string>> removals;
};

// A home folder under dir (with the given name), its data and config folders
// named through the XDG variables (on Windows the application data
// variables), and paths for it.
inline Paths userFolders(InstallTestPlatform& platform, const std::string& home) {
  platform.home = home;
  platform.vars["XDG_DATA_HOME"] = home + "/.local/share";
  platform.vars["XDG_CONFIG_HOME"] = home + "/.config";
  // Windows: the local and roaming application data folders.
  platform.vars["LOCALAPPDATA"] = home + "/AppData/Local";
  platform.vars["APPDATA"] = home + "/AppData/Roaming";
  return pathsFor(platform);
}

}  // namespace nevo
