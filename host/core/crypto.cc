#include "core/crypto.h"

#include <gcrypt.h>

#include <mutex>

namespace nevo {
namespace {

// The library wants one initialisation before any use. Nothing secret is kept
// in its memory (a public key, digests of public bytes), so the locked memory
// pool, which would need privileges or warn, is left off.
void initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

std::string toHex(const unsigned char* bytes, std::size_t n) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

}  // namespace

Sha256::Sha256() : handle_(nullptr) {
  initialise();
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SHA256, 0) == 0) handle_ = h;
}

Sha256::~Sha256() {
  if (handle_) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void Sha256::update(const char* data, std::size_t n) {
  if (handle_ && n > 0) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, n);
}

std::string Sha256::hex() {
  // Without a digest there is no text that could match one.
  if (!handle_) return "";
  const unsigned char* sum = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_SHA256);
  return sum ? toHex(sum, kDigestBytes) : "";
}

std::string sha256Hex(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

bool verifyEd25519(const std::string& key, const std::string& sig, const std::string& text) {
  if (key.size() != kKeyBytes || sig.size() != kSignatureBytes) return false;
  initialise();
  gcry_sexp_t pub = nullptr, signature = nullptr, data = nullptr;
  const int half = static_cast<int>(kSignatureBytes / 2);
  bool good = false;
  if (gcry_sexp_build(&pub, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) == 0 &&
      gcry_sexp_build(&signature, nullptr, "(sig-val (eddsa (r %b) (s %b)))", half, sig.data(),
                      half, sig.data() + half) == 0 &&
      gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(text.size()), text.data()) == 0) {
    good = gcry_pk_verify(signature, data, pub) == 0;
  }
  gcry_sexp_release(pub);
  gcry_sexp_release(signature);
  gcry_sexp_release(data);
  return good;
}

}  // namespace nevo
