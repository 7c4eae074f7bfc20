// Not built yet: installation reports that it is missing, removal does nothing.
// Start-up already calls both at the right moments.
#include "core/install.h"

namespace nevo {

Result<std::string> install(Platform&, const Paths&) {
  return Status::Error("asennus puuttuu tästä versiosta");
}

void uninstall(Platform&, const Paths&) {}

}  // namespace nevo
