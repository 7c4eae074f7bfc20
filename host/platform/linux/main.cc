// Entry point of the Linux build.
#include <csignal>
#include <string>
#include <vector>

#include "core/startup.h"
#include "core/web_files.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  // Past the file-size limit (ulimit -f) a write would kill the program with
  // SIGXFSZ, unsaved work and all; ignored, the write fails with EFBIG and the
  // save reports it like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<nevo::Platform> platform = nevo::makeLinuxPlatform();
  return nevo::nevoMain(*platform, std::vector<std::string>(argv, argv + argc),
                        nevo::embeddedWebFiles());
}
