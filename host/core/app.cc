/*
 * Keeps the set of paths the page may write, behind one mutex, and makes the page token. approve
 * cleans its argument but isWritable compares it as given, so callers must clean the path first.
 */
#include "core/app.h"

#include "core/path.h"

namespace nevo {

void App::approve(const std::string& path) {
  const std::string cleaned = cleanPath(path);
  std::lock_guard<std::mutex> guard(mu);
  writable.insert(cleaned);
}

bool App::isWritable(const std::string& cleaned) {
  std::lock_guard<std::mutex> guard(mu);
  return writable.count(cleaned) > 0;
}

Result<std::string> makeToken(Platform& platform) {
  unsigned char bytes[24];
  Status s = platform.randomBytes(bytes, sizeof bytes);
  if (!s.ok()) return s;
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

}  // namespace nevo
