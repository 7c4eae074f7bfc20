#include "core/install.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/path.h"

namespace nevo {
namespace fs = std::filesystem;

namespace {

std::string renameError(const std::string& from, const std::string& to, int err) {
  return "rename " + from + " " + to + ": " + std::strerror(err);
}

}  // namespace

Status keepSecondName(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_hard_link(fsPath(from), fsPath(to), ec);
  if (!ec) return Status();
  // File systems without hard links say so in one of these ways; there a
  // copy does, named only once whole.
  const std::errc noLinks[] = {std::errc::operation_not_permitted, std::errc::cross_device_link,
                               std::errc::operation_not_supported, std::errc::too_many_links,
                               std::errc::function_not_supported};
  if (std::none_of(std::begin(noLinks), std::end(noLinks),
                   [&](std::errc e) { return ec == std::make_error_condition(e); })) {
    return Status::Error("link " + from + " " + to + ": " + ec.message());
  }
  const std::string side = to + ".tmp";
  fs::remove(fsPath(side), ec);
  fs::copy_file(fsPath(from), fsPath(side), ec);
  if (ec) {
    const std::string text = "copy " + from + " " + side + ": " + ec.message();
    fs::remove(fsPath(side), ec);
    return Status::Error(text);
  }
  if (renameFile(side, to) != 0) {
    const int err = errno;
    fs::remove(fsPath(side), ec);
    return Status::Error(renameError(side, to, err));
  }
  return Status();
}

Status copySelf(Platform& platform, const std::string& target) {
  const std::string source = platform.executablePath();
  const std::string fresh = target + ".uusi";
  const std::string old = target + ".vanha";
  std::FILE* in = openFile(source, "rb");
  if (!in) return systemError("open", source, errno);
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closeIn{in};

  // Not inherited by a program another thread starts meanwhile: an
  // executable still open for writing somewhere cannot be started.
  std::FILE* out = openFile(fresh, "wbe");
  if (!out) return systemError("open", fresh, errno);
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n == 0) {
      if (std::ferror(in)) {
        const int err = errno;
        std::fclose(out);
        return systemError("read", source, err);
      }
      break;
    }
    if (std::fwrite(buf, 1, n, out) != n) {
      const int err = errno;
      std::fclose(out);
      return systemError("write", fresh, err);
    }
  }
  if (std::fclose(out) != 0) return systemError("close", fresh, errno);
  std::error_code ec;
  fs::permissions(fsPath(fresh),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);

  // A running executable cannot be written over, but a new file can be
  // renamed over its name. The old one keeps a second name first, so that
  // target names a runnable program at every moment.
  if (fs::exists(fs::symlink_status(fsPath(target), ec))) {
    fs::remove(fsPath(old), ec);
    Status kept = keepSecondName(target, old);
    if (!kept.ok())
      return Status::Error("käynnissä olevaa ohjelmaa ei voitu korvata: " + kept.message());
  }
  if (renameFile(fresh, target) != 0) {
    return Status::Error(renameError(fresh, target, errno));
  }
  return Status();
}

}  // namespace nevo
