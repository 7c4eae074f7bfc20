/*
 * Turns the update server's reply into a manifest that callers can act on. fetchManifest drives
 * the path: the reply gathers in a string, decodeManifest reads its shape, and verifyManifest
 * decides whether to pass it on, so a decoded manifest by itself proves nothing. The signature
 * covers version, hash and size but not the address, which therefore gets its own check against
 * the configured host. Version comparison stands apart and treats unreadable versions as not
 * newer.
 */
#include "core/manifest.h"

#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "core/build_config.h"
#include "core/crypto.h"
#include "core/path.h"
#include "core/update_http.h"

namespace nevo {

UpdateSettings buildUpdateSettings() {
  UpdateSettings s;
  s.version = kVersion;
  s.host = kUpdateHost;
  s.publicKey = kUpdatePublicKey;
  if (kUpdateTestEnvironment) {
    // A test build reaches the loopback update server of its test. The
    // manifest must still be signed with the build's (test) key.
    const char* connectTo = std::getenv("NEVO_UPDATE_CONNECT_TO");
    const char* caFile = std::getenv("NEVO_UPDATE_CA_FILE");
    if (connectTo) s.connectTo = connectTo;
    if (caFile) s.caFile = caFile;
  }
  return s;
}

namespace {

// A decimal integer with an optional sign, in the signed 64-bit range.
bool parseInteger(const std::string& text, std::int64_t* out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text, or a sign with no digits after it, is no number.
  if (i == text.size()) return false;
  // Gathered as a negative number, whose range is one larger.
  std::int64_t value = 0;
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Asks beforehand whether value * 10 - digit would fall below the range; the division rounds
    // toward zero, which makes the limit exact. With value -922337203685477580, digit 8 just
    // reaches the lowest number and is kept, while digit 9 has the limit -922337203685477579 and
    // is refused.
    if (value < (lowest + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus has no signed 64-bit form, and negating the lowest value
    // would overflow.
    if (value == lowest) return false;
    value = -value;
  }
  *out = value;
  return true;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Version parseVersion(const std::string& text) {
  Version v;
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.', start);
    if ((i < 2) != (dot != std::string::npos)) return Version{};
    const std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!parseInteger(part, &v.parts[i]) || v.parts[i] < 0) return Version{};
    // After the third part npos + 1 wraps to 0, which nothing reads again.
    start = dot + 1;
  }
  v.valid = true;
  return v;
}

bool newer(const std::string& a, const std::string& b) {
  const Version va = parseVersion(a), vb = parseVersion(b);
  if (!va.valid || !vb.valid) return false;
  for (int i = 0; i < 3; ++i) {
    // The first differing part decides, as a number: 1.10.0 is newer than 1.9.9.
    if (va.parts[i] != vb.parts[i]) return va.parts[i] > vb.parts[i];
  }
  return false;
}

std::string signedText(const Manifest& m) {
  return "nevo-update\n" + m.version + "\n" + m.sha256 + "\n" + std::to_string(m.size) + "\n";
}

// Empty text decodes to no bytes and succeeds, so callers check the length they need. On failure
// out is left alone.
bool base64Decode(const std::string& text, std::string* out) {
  if (text.size() % 4 != 0) return false;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding counts in the last group alone; an "=" anywhere else reaches base64Value and fails.
    // "TWE=" has pad 1: four six-bit values fill 24 bits, the padded one as 0, and the two upper
    // bytes come out as "Ma".
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : base64Value(text[i + k]);
      if (v < 0) return false;
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    bytes += static_cast<char>(group >> 16 & 0xff);
    if (pad < 2) bytes += static_cast<char>(group >> 8 & 0xff);
    if (pad < 1) bytes += static_cast<char>(group & 0xff);
  }
  *out = bytes;
  return true;
}

Result<Manifest> decodeManifest(const std::string& body) {
  using json = nlohmann::ordered_json;
  json value;
  std::istringstream in(body);
  try {
    in >> value;  // one value; whatever follows it is not read
  } catch (const json::exception& e) {
    return Status::Error(e.what());
  }
  Manifest m;
  // A JSON null gives an empty manifest and no error here; verifyManifest does not let it through,
  // an empty signature not being 64 bytes long.
  if (value.is_null()) return m;
  if (!value.is_object()) return Status::Error("JSON: päivityksen tiedot eivät ole objekti");
  // Keys in document order, so that of two spellings of a key the later wins.
  for (const auto& item : value.items()) {
    const std::string key = lowerAscii(item.key());
    const json& v = item.value();
    // A null field keeps what an earlier spelling of the key gave.
    if (v.is_null()) continue;
    std::string* text = key == "version"  ? &m.version
                        : key == "url"    ? &m.url
                        : key == "sha256" ? &m.sha256
                        : key == "sig"    ? &m.sig
                                          : nullptr;
    if (text) {
      if (!v.is_string()) return Status::Error("JSON: kenttä " + key + " ei ole teksti");
      *text = v.get<std::string>();
    } else if (key == "size") {
      // The parser stores numbers without a minus as unsigned, so this branch takes the negative
      // ones, which verifyManifest turns down later. Fractions and exponents such as 1e3 are
      // floating-point and refused.
      if (v.is_number_integer() && !v.is_number_unsigned()) {
        m.size = v.get<std::int64_t>();
      } else if (v.is_number_unsigned() &&
                 v.get<std::uint64_t>() <=
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        m.size = static_cast<std::int64_t>(v.get<std::uint64_t>());
      } else {
        return Status::Error("JSON: kenttä size ei ole kokonaisluku");
      }
    }
  }
  return m;
}

bool updateUrlAllowed(const std::string& url, const std::string& host) {
  if (host.empty()) return false;
  // Readers of URLs disagree on backslashes, spaces and control characters;
  // an address of ours never has them.
  for (const char c : url) {
    if (c == '\\' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  // The address as a reader of URLs splits it: scheme, then the authority
  // between "//" and the path, query or fragment; user information ends at
  // the last "@".
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  if (lowerAscii(url.substr(0, colon)) != "https") return false;
  std::string rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  if (rest.compare(0, 2, "//") != 0) return false;
  std::string authority = rest.substr(
      2, rest.find('/', 2) == std::string::npos ? std::string::npos : rest.find('/', 2) - 2);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (authority != host) return false;

  // The client that makes the request must see the same host and no port.
  return clientSeesHttpsHost(url, host);
}

Status verifyManifest(const Manifest& m, const UpdateSettings& settings) {
  std::string key;
  if (!base64Decode(settings.publicKey, &key) || key.size() != 32) {
    return Status::Error("ohjelmassa ei ole päivitysavainta");
  }
  std::string sig;
  // Evaluated left to right, so verifyEd25519 gets only a 32-byte key and a 64-byte signature.
  if (!base64Decode(m.sig, &sig) || sig.size() != 64 || !verifyEd25519(key, sig, signedText(m))) {
    return Status::Error("päivityksen allekirjoitus ei täsmää");
  }
  if (!updateUrlAllowed(m.url, settings.host)) return Status::Error("päivityksen osoite ei kelpaa");
  if (!parseVersion(m.version).valid || m.size < 1 || m.size > kMaxUpdateSize) {
    return Status::Error("päivityksen tiedot ovat virheelliset");
  }
  return Status();
}

Result<Manifest> fetchManifest(const UpdateSettings& settings, Deadline deadline) {
  std::string body;
  Result<HttpReply> reply = httpGet("https://" + settings.host + "/latest.json", settings, deadline,
                                    kManifestLimit, [&body](const char* data, std::size_t n) {
                                      body.append(data, n);
                                      return Status();
                                    });
  if (!reply.ok()) return reply.status();
  // An error page may also fill body, so the code is checked before anything is decoded.
  if (reply.value().code != 200) {
    return Status::Error("palvelin vastasi " + reply.value().statusText);
  }
  Result<Manifest> m = decodeManifest(body);
  if (!m.ok()) return m;
  Status trusted = verifyManifest(m.value(), settings);
  if (!trusted.ok()) return trusted;
  return m;
}

}  // namespace nevo
