// The page's files as built into the executable.
#pragma once

#include <cstddef>
#include <string_view>

namespace nevo {

struct WebFile {
  const char* name;  // relative to the web folder, "/" separated
  const unsigned char* data;
  std::size_t size;
};

struct WebFiles {
  const WebFile* files = nullptr;
  std::size_t count = 0;
  const WebFile* find(std::string_view name) const {
    for (std::size_t i = 0; i < count; ++i)
      if (name == files[i].name) return &files[i];
    return nullptr;
  }
};

// Defined by the file generated from web/ at build time; only the executable links it.
WebFiles embeddedWebFiles();

}  // namespace nevo
