/*
 * Writes the icon file afresh, then hands its path to the window, if any.
 */
#include "core/icon.h"

#include "core/app.h"
#include "core/files.h"
#include "core/path.h"

namespace nevo {

void setIcon(App& app) {
  const std::string path = joinPath(app.paths.dataDir(), "nevo.ico");
  if (!writeAtomic(path, ICO(64), 0600).ok()) return;
  if (app.w) app.w->setIcon(path);
}

}  // namespace nevo
