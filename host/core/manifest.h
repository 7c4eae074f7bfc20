// The update manifest: what the update server offers, and whether to trust it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/status.h"

namespace nevo {

using Deadline = std::chrono::steady_clock::time_point;

constexpr std::size_t kManifestLimit = 65536;       // bytes of the reply read at most
constexpr std::int64_t kMaxUpdateSize = 209715200;  // 200 MiB

// Where updates come from and who signs them. The defaults are the build
// settings; tests point the same code at a server of their own.
struct UpdateSettings {
  std::string version;    // the running version, "dev" for a development build
  std::string host;       // update host name, no port
  std::string publicKey;  // base64 of the 32-byte Ed25519 key
  // Test servers only: "HOST:PORT" that connections to the update host go to,
  // and a PEM file of certificates trusted besides the system's.
  std::string connectTo;
  std::string caFile;
};

UpdateSettings buildUpdateSettings();

struct Manifest {
  std::string version;
  std::string url;
  std::string sha256;
  std::int64_t size = 0;
  std::string sig;
};

struct Version {
  bool valid = false;
  std::array<std::int64_t, 3> parts{};
};

// Three dot-separated non-negative decimal integers; leading zeros allowed, a
// leading sign allowed ("+1" reads as 1), nothing else.
Version parseVersion(const std::string& text);
// Whether a is a later version than b; false when either is not a version.
bool newer(const std::string& a, const std::string& b);

// The bytes the signature covers: "nevo-update\n<version>\n<sha256>\n<size>\n".
std::string signedText(const Manifest& m);

// Standard base64 with padding; false for anything else.
bool base64Decode(const std::string& text, std::string* out);

// One JSON value from the reply text; keys matched ignoring letter case,
// unknown keys ignored.
Result<Manifest> decodeManifest(const std::string& body);

// Signature, download address and field checks, in that order.
Status verifyManifest(const Manifest& m, const UpdateSettings& settings);

// Whether url is https on exactly the update host, without a port.
bool updateUrlAllowed(const std::string& url, const std::string& host);

// GET https://<host>/latest.json, decode and verify.
Result<Manifest> fetchManifest(const UpdateSettings& settings, Deadline deadline);

}  // namespace nevo
