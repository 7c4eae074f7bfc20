// SHA-256 and Ed25519 signature checks (libgcrypt, the same library on every
// system the host is built for).
#pragma once

#include <cstddef>
#include <string>

namespace nevo {

// A running SHA-256 digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const char* data, std::size_t n);
  // The digest of everything so far, as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  void* handle_;
};

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(const std::string& bytes);

// A pure Ed25519 signature (no pre-hash, no context) of text under the
// 32-byte public key; false for keys or signatures of the wrong length.
bool verifyEd25519(const std::string& key, const std::string& sig, const std::string& text);

}  // namespace nevo
