// The build settings as the program reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/build_config.h"
#include "core/manifest.h"

namespace nevo {
namespace {

// Restores one environment variable when the test ends.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Only a build configured for the update tests lets the environment choose
// where update connections go and which certificate they trust.
TEST(BuildSettings, UpdateServerAndCertificateComeFromTheEnvironmentOnlyInATestBuild) {
  EnvVar connectTo("NEVO_UPDATE_CONNECT_TO", "127.0.0.1:1");
  EnvVar caFile("NEVO_UPDATE_CA_FILE", "/tmp/muu-varmenne.pem");
  const UpdateSettings s = buildUpdateSettings();
  EXPECT_EQ(s.version, kVersion);
  EXPECT_EQ(s.host, kUpdateHost);
  EXPECT_EQ(s.publicKey, kUpdatePublicKey);
  if (kUpdateTestEnvironment) {
    EXPECT_EQ(s.connectTo, "127.0.0.1:1");
    EXPECT_EQ(s.caFile, "/tmp/muu-varmenne.pem");
  } else {
    EXPECT_EQ(s.connectTo, "");
    EXPECT_EQ(s.caFile, "");
  }
}

}  // namespace
}  // namespace nevo
