// Preloaded (LD_PRELOAD) into a helper process by the tests: the n-th rename
// (renameat2 included) or hard link the process makes (n from NEVO_KILL_AT_STEP) kills it with
// SIGKILL before the call does anything, as a power cut or a kill -9 would.
// No header that declares rename or link is included, so that these
// definitions stand in for the C library's.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>

namespace {

std::atomic<long> stepsTaken{0};

void step() {
  static const long killAt = [] {
    const char* text = getenv("NEVO_KILL_AT_STEP");
    return text ? atol(text) : 0L;
  }();
  if (killAt > 0 && ++stepsTaken == killAt) raise(SIGKILL);
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  step();
  return real(from, to);
}

extern "C" int link(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("link");
  step();
  return real(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) {
  static const auto real =
      next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  step();
  return real(fromDir, from, toDir, to, flags);
}
