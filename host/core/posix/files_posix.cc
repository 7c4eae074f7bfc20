#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/files.h"

namespace nevo {
namespace {

// Twelve hexadecimal digits for a side file's name. Uniqueness, not secrecy,
// is what counts: the name is created exclusively and retried when taken.
std::string sideName(const std::string& path) {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long> counter{0};
    unsigned long long mix = static_cast<unsigned long long>(
                                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (static_cast<unsigned long long>(getpid()) << 32) ^
                             (counter++ * 0x9e3779b97f4a7c15ULL);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix >>= 8;
    }
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = path + ".";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name + ".tmp";
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status writeAll(int fd, const std::string& bytes, const std::string& name) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", name, errno);
    }
    if (n == 0) return systemError("write", name, EIO);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return Status();
}

}  // namespace

Status writeAtomic(const std::string& path, const std::string& bytes, int mode) {
  // The mode to give: fixed, the existing regular file's, or the usual one
  // for new files, which open applies with the umask below.
  mode_t keep = 0;
  bool setMode = false;
  if (mode != kUsualMode) {
    keep = static_cast<mode_t>(mode) & 0777;
    setMode = true;
  } else {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      keep = st.st_mode & 0777;
      setMode = true;
    }
  }

  std::string side;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    side = sideName(path);
    // O_EXCL also refuses a symlink planted under the name: nothing is ever
    // written through a name this call did not make.
    fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                setMode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return systemError("open", side, errno);
  }
  if (fd < 0) return systemError("open", side, EEXIST);

  // Until the rename, every failure takes this call's side file away; a side
  // file cut short (full disk, file-size limit) is worthless and may be large.
  auto abandon = [&](const Status& why) {
    if (fd >= 0) ::close(fd);
    ::unlink(side.c_str());
    return why;
  };
  if (setMode && ::fchmod(fd, keep) != 0) return abandon(systemError("chmod", side, errno));
  Status written = writeAll(fd, bytes, side);
  if (!written.ok()) return abandon(written);
  // The data reaches the disk before the name does: after a crash the target
  // holds the old bytes or the new ones, never an empty file.
  if (::fsync(fd) != 0) return abandon(systemError("fsync", side, errno));
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(systemError("close", side, errno));
  if (std::rename(side.c_str(), path.c_str()) != 0) {
    const int err = errno;
    return abandon(Status::Error("rename " + side + " " + path + ": " + systemErrorText(err)));
  }
  // The rename itself lasts once the folder is flushed. The new file is in
  // place whatever happens here, so a failure to flush does not fail the call.
  const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status();
}

std::filesystem::path fsPath(const std::string& path) { return std::filesystem::path(path); }

std::string pathText(const std::filesystem::path& path) { return path.string(); }

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str());
}

}  // namespace nevo
