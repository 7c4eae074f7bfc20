#include "core/private_folder.h"

#include <filesystem>

#include "core/files.h"

namespace nevo {

void makePrivateFolder(const std::string& dir) {
  namespace fs = std::filesystem;
  if (dir.empty()) return;
  std::error_code ec;
  fs::path built;
  for (const fs::path& part : fsPath(dir)) {
    built /= part;
    // A folder this call makes starts with the umask's modes and is narrowed
    // before Nevo writes anything in it.
    if (fs::create_directory(built, ec)) fs::permissions(built, fs::perms::owner_all, ec);
  }
  const fs::file_status st = fs::status(fsPath(dir), ec);
  if (ec || !fs::is_directory(st)) return;
  if ((st.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    fs::permissions(fsPath(dir), fs::perms::owner_all, ec);
}

}  // namespace nevo
