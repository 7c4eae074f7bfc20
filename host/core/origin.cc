/*
 * Reduces a web address to its origin and chooses where a navigation goes by comparing origins as
 * text. originOf answers "" as soon as a part is doubtful, and navigationFor turns that into a
 * refusal before it looks at ownOrigin. Since the comparison is exact, ownOrigin has to be in the
 * form originOf returns.
 */
#include "core/origin.h"

#include <algorithm>

#include "core/path.h"

namespace nevo {

std::string originOf(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return "";
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos) return "";
  const std::string scheme = lowerAscii(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return "";
  if (url.compare(colon + 1, 2, "//") != 0) return "";
  const std::size_t start = colon + 3;
  // Browsers read a backslash in a web address as a slash.
  const std::size_t end = url.find_first_of("/?#\\", start);
  const std::string authority =
      url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) return "";

  std::string host = authority;
  std::string port;
  const std::size_t portColon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  // A colon inside brackets belongs to an IPv6 address: "[::1]:8080" splits into "[::1]" and 8080,
  // while "[::1]" has no port.
  if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty() || host.find('%') != std::string::npos) return "";
  if (host.front() == '[' ? host.back() != ']' || host.size() < 3
                          : host.find_first_of("[]:") != std::string::npos)
    return "";
  if (!port.empty()) {
    if (port.find_first_not_of("0123456789") != std::string::npos) return "";
    // min keeps the last digit of an all-zero port, so "000" becomes "0". With the zeros gone, at
    // most five digits reach stol, which cannot overflow.
    port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));  // 0080 is 80
    if (port.size() > 5) return "";
    const long number = std::stol(port);
    if (number > 65535) return "";
    port = std::to_string(number);
    if ((scheme == "http" && number == 80) || (scheme == "https" && number == 443)) port.clear();
  }
  return scheme + "://" + lowerAscii(host) + (port.empty() ? "" : ":" + port);
}

Navigation navigationFor(const std::string& ownOrigin, const std::string& url) {
  const std::string origin = originOf(url);
  if (origin.empty()) return Navigation::Refused;
  return !ownOrigin.empty() && origin == ownOrigin ? Navigation::InView : Navigation::InBrowser;
}

}  // namespace nevo
