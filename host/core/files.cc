#include "core/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace nevo {
namespace {

std::mutex& lockFor(const std::string& path) {
  static std::mutex tableLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> guard(tableLock);
  auto& slot = table[path];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

Status systemError(const std::string& op, const std::string& path, int err) {
  return Status::Error(op + " " + path + ": " + std::strerror(err));
}

Status writeAtomic(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  std::lock_guard<std::mutex> turn(lockFor(path));
  const std::string tmp = path + ".tmp";
  std::error_code ec;
  fs::remove(tmp, ec);  // removes a symlink itself, not what it points to
  std::FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (!f) return systemError("open", tmp, errno);
  fs::permissions(tmp,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read,
                  ec);
  errno = 0;
  std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  int writeErr = written == bytes.size() ? 0 : (errno ? errno : EIO);
  errno = 0;
  if (std::fclose(f) != 0 && writeErr == 0) writeErr = errno ? errno : EIO;
  // A side file cut short (full disk, file-size limit) is worthless and may
  // be large: it goes, and the file it was to replace stays as it was.
  if (writeErr != 0) {
    fs::remove(tmp, ec);
    return systemError("write", tmp, writeErr);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    fs::remove(tmp, ec);
    return Status::Error("rename " + tmp + " " + path + ": " + std::strerror(err));
  }
  return Status();
}

Result<std::string> readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return systemError("open", path, errno);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) return systemError("read", path, err);
  return out;
}

}  // namespace nevo
