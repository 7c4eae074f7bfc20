// Writes the executable's icon group (an ICO file of five PNG images) to the
// path given; run on the build machine while the Windows program is built.
#include <cstdio>
#include <string>

#include "core/icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "käyttö: %s KOHDE.ico\n", argv[0]);
    return 2;
  }
  const std::string icon = nevo::resourceIcon();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(icon.data(), 1, icon.size(), out) == icon.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
