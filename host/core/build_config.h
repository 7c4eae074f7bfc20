// Build settings, filled in by CMake (see build_config.cc.in).
#pragma once

namespace nevo {
extern const char* const kVersion;          // "1.3.0" style, or "dev"
extern const char* const kUpdateHost;       // host name without port
extern const char* const kUpdatePublicKey;  // base64 of a 32-byte Ed25519 key
// Test builds only (always false otherwise, and only possible with the test
// update key): the update server's address and certificate may come from the
// environment variables NEVO_UPDATE_CONNECT_TO and NEVO_UPDATE_CA_FILE.
extern const bool kUpdateTestEnvironment;
}  // namespace nevo
