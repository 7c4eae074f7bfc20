/*
 * Fills the caller's table of function pointers, stopping at the first failure.
 */
#include "platform/linux/webkit_loader.h"

#include <dlfcn.h>

namespace nevo {

Status loadWebKit(const char* library, WebKitApi* api) {
  // Never closed: the pointers stored in api need the library loaded.
  void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) return Status::Error(dlerror());
// A missing name returns midway, leaving api partly filled.
#define NEVO_FIND(name)                                                    \
  api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name)); \
  if (!api->name) return Status::Error(std::string(library) + ": " #name " puuttuu");
  NEVO_WEBKIT_FUNCTIONS(NEVO_FIND)
#undef NEVO_FIND
  return Status();
}

}  // namespace nevo
