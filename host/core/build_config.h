// Build settings, filled in by CMake (see build_config.cc.in).
#pragma once

namespace nevo {
extern const char* const kVersion;          // "1.3.0" style, or "dev"
extern const char* const kUpdateHost;       // host name without port
extern const char* const kUpdatePublicKey;  // base64 of a 32-byte Ed25519 key
}  // namespace nevo
