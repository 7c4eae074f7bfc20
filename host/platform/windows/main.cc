// Entry point of the Windows build: the arguments come as UTF-16 from the
// system and go on as UTF-8.
// clang-format off
#include <windows.h>  // before the system headers that build on it
// clang-format on
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/startup.h"
#include "core/web_files.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_platform.h"

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; argv && i < argc; ++i) args.push_back(nevo::narrow(argv[i]));
  if (argv) LocalFree(argv);
  std::unique_ptr<nevo::Platform> platform = nevo::makeWindowsPlatform();
  return nevo::nevoMain(*platform, args, nevo::embeddedWebFiles());
}
