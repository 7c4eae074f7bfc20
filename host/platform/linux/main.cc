// Entry point of the Linux build.
#include <string>
#include <vector>

#include "core/startup.h"
#include "core/web_files.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  std::unique_ptr<nevo::Platform> platform = nevo::makeLinuxPlatform();
  return nevo::nevoMain(*platform, std::vector<std::string>(argv, argv + argc),
                        nevo::embeddedWebFiles());
}
