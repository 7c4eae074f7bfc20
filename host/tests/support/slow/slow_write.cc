// Loaded with LD_PRELOAD into a test's child process: every write to a
// regular file goes out in pieces of NEVO_SLOW_WRITE_CHUNK bytes (default
// 4096) with a pause of NEVO_SLOW_WRITE_US microseconds before each, so that
// a save lasts long enough for another process, or a kill, to meet it half
// done. Pipes and sockets are written as usual.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

WriteFn realWrite() {
  static WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  return fn;
}

long setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtol(text, nullptr, 10);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return realWrite()(fd, data, size);
  const long pause = setting("NEVO_SLOW_WRITE_US", 0);
  const long chunk = setting("NEVO_SLOW_WRITE_CHUNK", 4096);
  const char* at = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    if (pause > 0) usleep(static_cast<useconds_t>(pause));
    size_t piece = size - done;
    if (chunk > 0 && piece > static_cast<size_t>(chunk)) piece = static_cast<size_t>(chunk);
    const ssize_t n = realWrite()(fd, at + done, piece);
    if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : n;
    done += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < piece) break;
  }
  return static_cast<ssize_t>(done);
}
