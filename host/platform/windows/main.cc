// Entry point of the Windows build: the arguments come as UTF-16 from the
// system and go on as UTF-8.
#include <string>
#include <vector>

#include "core/startup.h"
#include "core/web_files.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_platform.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(nevo::narrow(argv[i]));
  if (args.size() > 1 && args[1] == nevo::kRemovalCommand) return nevo::finishRemoval(args);
  std::unique_ptr<nevo::Platform> platform = nevo::makeWindowsPlatform();
  return nevo::nevoMain(*platform, args, nevo::embeddedWebFiles());
}
