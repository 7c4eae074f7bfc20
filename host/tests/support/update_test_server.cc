/*
 * Builds what an update check needs to run against loopback: a signing key, a self-signed
 * certificate, an HTTPS server and matching settings and manifests. The server's constructor
 * writes the certificate and key files and loads them; start then binds a port and serves on a
 * thread of its own. Settings carry that port and the certificate file, so they are taken after
 * start. A manifest verifies only against the public key of the signer that made it.
 */
#include "tests/support/update_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "core/paths.h"

namespace nevo::testing {

std::string base64Encode(const std::string& bytes) {
  // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock writes but does
  // not count: 32 bytes need 4 * 11 + 1 = 45, and the result is cut to 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TestSigner::TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) throw std::runtime_error("Ed25519 key generation failed");
}

TestSigner::~TestSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string TestSigner::publicKeyBase64() const {
  unsigned char raw[32];
  std::size_t n = sizeof raw;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &n);
  return base64Encode(std::string(reinterpret_cast<char*>(raw), n));
}

std::string TestSigner::sign(const std::string& text) const {
  unsigned char sig[64];
  std::size_t n = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest is named and the text is signed in one call, not in
  // updates.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  EVP_MD_CTX_free(ctx);
  return base64Encode(std::string(reinterpret_cast<char*>(sig), n));
}

namespace {

// A self-signed certificate for the test host name and its key, as PEM files.
void writeCertificate(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  // Points into the certificate, so the entry added below changes it directly and name is not
  // freed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(UpdateTestServer::kHost), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Kept in a named variable because the loop holds a pointer into it.
  const std::string san = std::string("DNS:") + UpdateTestServer::kHost;
  for (auto [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, san.c_str()},
                            {NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // Adds a copy, so ext is still freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signed last, since the signature covers the names, dates and extensions set above.
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(certFile.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyFile.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace

UpdateTestServer::UpdateTestServer(const std::string& dir) : certFile_(dir + "/test-cert.pem") {
  const std::string keyFile = dir + "/test-key.pem";
  writeCertificate(certFile_, keyFile);
  server_ = std::make_unique<httplib::SSLServer>(certFile_.c_str(), keyFile.c_str());
  if (!server_->is_valid()) throw std::runtime_error("test HTTPS server could not start");
}

UpdateTestServer::~UpdateTestServer() {
  server_->stop();
  // The thread is not joinable when start was never called.
  if (thread_.joinable()) thread_.join();
}

void UpdateTestServer::start() {
  // Bound before the thread starts, so the port is known here and a failure is thrown to the
  // caller. The wait at the end lets callers connect as soon as this returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTPS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateSettings UpdateTestServer::settings(const std::string& version,
                                          const std::string& publicKey) const {
  UpdateSettings s;
  s.version = version;
  s.host = kHost;
  s.publicKey = publicKey;
  // The certificate names kHost, while the connection goes to loopback; before start the port here
  // would be 0.
  s.connectTo = "127.0.0.1:" + std::to_string(port_);
  s.caFile = certFile_;
  return s;
}

Manifest signedManifest(const TestSigner& signer, const std::string& version,
                        const std::string& bytes, const std::string& name) {
  Manifest m;
  m.version = version;
  m.url = std::string("https://") + UpdateTestServer::kHost + "/" + name;
  m.sha256 = sha256Hex(bytes);
  m.size = static_cast<std::int64_t>(bytes.size());
  // Comes last because signedText reads the manifest filled in above; a test that changes a signed
  // field must sign again.
  m.sig = signer.sign(signedText(m));
  return m;
}

}  // namespace nevo::testing
