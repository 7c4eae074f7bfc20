// A signing key and an HTTPS server on loopback that stand in for the update
// server in tests. Both are made afresh at every run.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "core/manifest.h"

namespace nevo::testing {

std::string base64Encode(const std::string& bytes);

// An Ed25519 key pair.
class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;
  std::string publicKeyBase64() const;
  // base64 of the signature over text.
  std::string sign(const std::string& text) const;

 private:
  void* key_;  // EVP_PKEY
};

// Serves HTTPS on 127.0.0.1 under the host name kHost with a self-signed
// certificate written into dir. Add routes to server() before start().
class UpdateTestServer {
 public:
  static constexpr const char* kHost = "nevo-update.test";

  explicit UpdateTestServer(const std::string& dir);
  ~UpdateTestServer();
  httplib::SSLServer& server() { return *server_; }
  void start();
  int port() const { return port_; }
  // Settings that reach this server as the update host and trust its certificate.
  UpdateSettings settings(const std::string& version, const std::string& publicKey) const;

 private:
  std::string certFile_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// A manifest for the bytes, offered at https://<kHost>/<name>, signed by signer.
Manifest signedManifest(const TestSigner& signer, const std::string& version,
                        const std::string& bytes, const std::string& name);

}  // namespace nevo::testing
