#include "core/path.h"

#include <gtest/gtest.h>

namespace nevo {
namespace {

// The system's own rules on Linux; the Windows rules have their cases in
// portable_core_test.cc, which runs on both systems.
#ifndef _WIN32
TEST(CleanPath, CollapsesSeparatorsDotsAndParents) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {"/a//b///c.nevo", "/a/b/c.nevo"},
      {"/a/./b/./x.nevo", "/a/b/x.nevo"},
      {"/a/../b/x.nevo", "/b/x.nevo"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"a/../../b", "../b"},
      {"./", "."},
      {"/", "/"},
      {"/a/b/", "/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.out);
  }
}
#endif

TEST(ExtensionOf, TakesLastDotOnlyInTheLastElement) {
  const struct {
    const char* in;
    const char* ext;
  } cases[] = {
      {"/kartat/Metsä.OCD", ".ocd"},
      {"/kisat/kevät.nevo", ".nevo"},
      {"/kisat/kisa.nevo.bak", ".bak"},
      {"/x.nevo/kartta", ""},
      {"C:\\x.nevo\\kartta", ""},
      {"kisa", ""},
      {".", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(extensionOf(c.in), c.ext);
  }
}

}  // namespace
}  // namespace nevo
