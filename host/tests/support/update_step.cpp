// A process that takes one step of installing or updating a program under a
// test's home folder, so that a test can kill it part way (kill_at_step.cpp).
//   update_step update  HOME CONNECT_TO CA_FILE PUBLIC_KEY  (1.3.0 checks and applies)
//   update_step start   HOME VERSION                        (a start of that version)
//   update_step install HOME SOURCE                         (SOURCE installs itself)
// Exit code 0 when the step succeeded.
#include <cstdio>
#include <string>

#include "core/install.h"
#include "core/update.h"
#include "tests/support/install_fake.h"

int main(int argc, char** argv) {
  using namespace nevo;
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  InstallTestPlatform platform;
  const Paths paths = userFolders(platform, argv[2]);
  platform.exe = paths.installedExe();
  if (mode == "update" && argc == 6) {
    UpdateSettings settings;
    settings.version = "1.3.0";
    settings.host = "nevo-update.test";
    settings.connectTo = argv[3];
    settings.caFile = argv[4];
    settings.publicKey = argv[5];
    const Status s = checkAndApply(platform, paths, settings);
    if (!s.ok()) std::fprintf(stderr, "%s\n", s.message().c_str());
    return s.ok() ? 0 : 1;
  }
  if (mode == "start") {
    rollbackIfBroken(platform, paths, argv[3]);
    return 0;
  }
  if (mode == "install") {
    platform.exe = argv[3];
    const Result<std::string> installed = install(platform, paths, "1.4.0");
    if (!installed.ok()) std::fprintf(stderr, "%s\n", installed.status().message().c_str());
    return installed.ok() ? 0 : 1;
  }
  return 2;
}
