// The window's rule for addresses: its own origin in the view, other web
// addresses in the user's browser, nothing else anywhere.
#include "core/origin.h"

#include <gtest/gtest.h>

namespace nevo {
namespace {

TEST(Origin, ReadsSchemeHostAndPort) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:41234/?t=abc", "http://127.0.0.1:41234"},
      {"HTTP://127.0.0.1:41234", "http://127.0.0.1:41234"},
      {"http://127.0.0.1:041234/x", "http://127.0.0.1:41234"},
      {"http://Example.COM/polku#x", "http://example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:80/", "https://example.com:80"},
      {"http://example.com:/", "http://example.com"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://127.0.0.1:41234\\@evil.example/", "http://127.0.0.1:41234"},
      {"http://127.0.0.1:41234?t=1", "http://127.0.0.1:41234"},
      // Addresses this reading will not vouch for.
      {"http://127.0.0.1:41234@evil.example/", ""},
      {"http://user@127.0.0.1:41234/", ""},
      {"http://127.0.0.1:99999/", ""},
      {"http://127.0.0.1:12a/", ""},
      {"http://127.0.0.1:41234 /", ""},
      {"http://127.0.%30.1/", ""},
      {"http:///polku", ""},
      {"http:127.0.0.1/", ""},
      {"http://[::1/", ""},
      {"http://a:b:c/", ""},
      {"file:///etc/passwd", ""},
      {"about:blank", ""},
      {"data:text/html,<b>x</b>", ""},
      {"javascript:alert(1)", ""},
      {"blob:http://127.0.0.1:41234/0e3f", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(originOf(c.url), c.origin);
  }
}

TEST(Origin, OnlyTheOwnOriginStaysInTheView) {
  const std::string own = originOf("http://127.0.0.1:41234/?t=abc");
  const struct {
    const char* url;
    Navigation where;
  } cases[] = {
      {"http://127.0.0.1:41234/", Navigation::InView},
      {"http://127.0.0.1:41234/fs?t=abc&p=%2Fkisat%2Fa.nevo", Navigation::InView},
      {"http://127.0.0.1:41235/", Navigation::InBrowser},
      {"http://localhost:41234/", Navigation::InBrowser},
      {"https://127.0.0.1:41234/", Navigation::InBrowser},
      {"https://www.example.com/ohje", Navigation::InBrowser},
      {"http://127.0.0.1:41234@evil.example/", Navigation::Refused},
      {"file:///home/kayttaja/kisa.nevo", Navigation::Refused},
      {"about:blank", Navigation::Refused},
      {"mailto:a@example.com", Navigation::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(navigationFor(own, c.url), c.where);
  }
  // Before the window has loaded its page no origin is its own.
  EXPECT_EQ(navigationFor("", "http://127.0.0.1:41234/"), Navigation::InBrowser);
}

}  // namespace
}  // namespace nevo
