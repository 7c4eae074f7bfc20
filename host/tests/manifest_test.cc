// Versions, the signed manifest and its fetch from an HTTPS server.
#include "core/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/fake_platform.h"
#include "tests/support/update_test_server.h"

namespace nevo {
namespace {

using testing::TestSigner;
using testing::UpdateTestServer;

Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

TEST(Versions, ParseVersionAcceptsThreeNonNegativeIntegers) {
  struct Case {
    const char* text;
    bool valid;
    std::array<std::int64_t, 3> parts;
  };
  const Case cases[] = {
      {"1.3.0", true, {1, 3, 0}},  {"1.03.1", true, {1, 3, 1}},
      {"0.0.0", true, {0, 0, 0}},  {"+1.2.3", true, {1, 2, 3}},
      {"-0.0.0", true, {0, 0, 0}}, {"9223372036854775807.0.1", true, {9223372036854775807, 0, 1}},
      {"1.3", false, {}},          {"1.3.0.1", false, {}},
      {"v1.3.1", false, {}},       {"1.3.-1", false, {}},
      {"1. 3.1", false, {}},       {"1.3.0 ", false, {}},
      {"1..3", false, {}},         {"1.3.", false, {}},
      {"1.+.3", false, {}},        {"", false, {}},
      {"dev", false, {}},          {"9223372036854775808.0.0", false, {}},
      {"1.3.0x1", false, {}},
  };
  for (const Case& c : cases) {
    const Version v = parseVersion(c.text);
    EXPECT_EQ(v.valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(v.parts, c.parts) << c.text;
    }
  }
}

TEST(Versions, NewerComparesNumbersLeftToRight) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"1.10.0", "1.9.9", true}, {"1.9.9", "1.10.0", false}, {"1.3.0", "1.3.0", false},
      {"1.3.1", "1.3.0", true},  {"2.0.0", "1.99.99", true}, {"1.03.1", "1.3.1", false},
      {"1.3.1", "1.03.0", true}, {"dev", "1.0.0", false},    {"1.0.0", "dev", false},
      {"1.3", "1.2.0", false},   {"0.0.1", "0.0.0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(Manifests, SignedTextHasFourLinesWithTheDigestAsWritten) {
  Manifest m;
  m.version = "1.4.0";
  m.sha256 = "ABCdef";
  m.size = 1234;
  m.url = "https://ignored/";
  EXPECT_EQ(signedText(m), "nevo-update\n1.4.0\nABCdef\n1234\n");
}

TEST(Manifests, Base64DecodingIsStandardWithPadding) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"TmV2bw==", true, "Nevo"},
      {"TmV2b3M=", true, "Nevos"},
      {"TmV2b3Nv", true, "Nevoso"},
      {"TmV2bw", false, ""},
      {"TmV2bw=", false, ""},
      {"Tm=2bw==", false, ""},
      {"TmV2b-==", false, ""},
      {"TmV2_w==", false, ""},
      {"TmV2\nbw==", false, ""},
      {"TmV2bw===", false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(base64Decode(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

TEST(Manifests, DecodingMatchesKeysInAnyCaseAndIgnoresTheRest) {
  Result<Manifest> m = decodeManifest(
      R"({"VERSION":"1.4.0","Url":"https://h/x","sha256":"aa","SiZe":12,"sig":"s","extra":[1]} trailing)");
  ASSERT_TRUE(m.ok()) << m.status().message();
  EXPECT_EQ(m.value().version, "1.4.0");
  EXPECT_EQ(m.value().url, "https://h/x");
  EXPECT_EQ(m.value().sha256, "aa");
  EXPECT_EQ(m.value().size, 12);
  EXPECT_EQ(m.value().sig, "s");

  for (const char* bad : {"", "{", "[1,2]", R"({"size":"12"})", R"({"size":1.5})",
                          R"({"size":18446744073709551615})", R"({"version":3})"}) {
    EXPECT_FALSE(decodeManifest(bad).ok()) << bad;
  }
}

class Verify : public ::testing::Test {
 protected:
  Verify() {
    settings.host = "paivitys.nevo.test";
    settings.publicKey = signer.publicKeyBase64();
    settings.version = "1.3.0";
  }
  Manifest make(const std::string& version, const std::string& url, std::int64_t size,
                const std::string& digest = std::string(64, 'a')) {
    Manifest m;
    m.version = version;
    m.url = url;
    m.sha256 = digest;
    m.size = size;
    m.sig = signer.sign(signedText(m));
    return m;
  }
  std::string check(const Manifest& m) {
    Status s = verifyManifest(m, settings);
    return s.ok() ? "ok" : s.message();
  }
  TestSigner signer;
  UpdateSettings settings;
  const std::string good = "https://paivitys.nevo.test/Nevo-1.4.0";
};

TEST_F(Verify, AcceptsAManifestSignedWithTheBuiltInKey) {
  EXPECT_EQ(check(make("1.4.0", good, 5000000)), "ok");
  EXPECT_EQ(check(make("1.4.0", good, 209715200)), "ok");
  EXPECT_EQ(check(make("1.4.0", good, 1, std::string(64, 'F'))), "ok");
}

TEST_F(Verify, NeedsAThirtyTwoByteKey) {
  const Manifest m = make("1.4.0", good, 10);
  std::string key;
  ASSERT_TRUE(base64Decode(settings.publicKey, &key));
  for (const std::string& bad :
       {std::string(), std::string("not base64!"), testing::base64Encode(key.substr(0, 31)),
        testing::base64Encode(key + "x")}) {
    settings.publicKey = bad;
    EXPECT_EQ(check(m), "ohjelmassa ei ole päivitysavainta") << bad;
  }
}

TEST_F(Verify, RejectsAnythingTheSignatureDoesNotCover) {
  const std::string wrong = "päivityksen allekirjoitus ei täsmää";
  Manifest m = make("1.4.0", good, 10, std::string(64, 'a'));

  Manifest changed = m;
  changed.version = "1.4.1";
  EXPECT_EQ(check(changed), wrong);
  changed = m;
  changed.size = 11;
  EXPECT_EQ(check(changed), wrong);
  changed = m;
  changed.sha256 = std::string(64, 'A');  // same digest, other letter case
  EXPECT_EQ(check(changed), wrong);

  changed = m;
  changed.sig = "";
  EXPECT_EQ(check(changed), wrong);
  changed.sig = "####";
  EXPECT_EQ(check(changed), wrong);
  std::string raw;
  ASSERT_TRUE(base64Decode(m.sig, &raw));
  changed.sig = testing::base64Encode(raw.substr(0, 63));
  EXPECT_EQ(check(changed), wrong);
  raw[10] ^= 1;
  changed.sig = testing::base64Encode(raw);
  EXPECT_EQ(check(changed), wrong);

  // The same fields under another first line.
  changed = m;
  changed.sig = signer.sign("nevo-updates\n1.4.0\n" + m.sha256 + "\n10\n");
  EXPECT_EQ(check(changed), wrong);

  TestSigner other;
  changed = m;
  changed.sig = other.sign(signedText(m));
  EXPECT_EQ(check(changed), wrong);

  // A bad signature is reported before a bad address.
  changed = make("1.4.0", "http://elsewhere/", 10);
  changed.size = 12;
  EXPECT_EQ(check(changed), wrong);
}

TEST_F(Verify, DownloadAddressMustBeHttpsOnTheUpdateHostWithoutPort) {
  const char* accepted[] = {
      "https://paivitys.nevo.test/Nevo-1.4.0",
      "HTTPS://paivitys.nevo.test/Nevo",
      "https://paivitys.nevo.test",
      "https://paivitys.nevo.test/a?b=c#d",
      "https://someone@paivitys.nevo.test/Nevo",  // user information is not the host
  };
  for (const char* url : accepted) EXPECT_EQ(check(make("1.4.0", url, 10)), "ok") << url;

  const char* rejected[] = {
      "http://paivitys.nevo.test/Nevo",
      "ftp://paivitys.nevo.test/Nevo",
      "https://muu.example/Nevo",
      "https://paivitys.nevo.test.muu.example/Nevo",
      "https://PAIVITYS.nevo.test/Nevo",
      "https://paivitys.nevo.test:443/Nevo",
      "https://paivitys.nevo.test:8443/Nevo",
      "https://paivitys.nevo.test:/Nevo",
      "https://paivitys.nevo.test@muu.example/Nevo",
      "https://paivitys.nevo.test:x@muu.example/Nevo",
      "https://muu.example?@paivitys.nevo.test/",
      "https://muu.example#@paivitys.nevo.test/",
      "https://muu.example\\@paivitys.nevo.test/",
      "https:paivitys.nevo.test/Nevo",
      "//paivitys.nevo.test/Nevo",
      "paivitys.nevo.test/Nevo",
      "https://[::1]/Nevo",
      "",
  };
  for (const char* url : rejected) {
    EXPECT_EQ(check(make("1.4.0", url, 10)), "päivityksen osoite ei kelpaa") << url;
  }
  settings.host = "";
  EXPECT_EQ(check(make("1.4.0", "https:///Nevo", 10)), "päivityksen osoite ei kelpaa");
}

TEST_F(Verify, VersionAndSizeMustBeSound) {
  const std::string bad = "päivityksen tiedot ovat virheelliset";
  EXPECT_EQ(check(make("1.4.0", good, 0)), bad);
  EXPECT_EQ(check(make("1.4.0", good, -5)), bad);
  EXPECT_EQ(check(make("1.4.0", good, 209715201)), bad);
  EXPECT_EQ(check(make("1.4", good, 10)), bad);
  EXPECT_EQ(check(make("v1.4.0", good, 10)), bad);
  EXPECT_EQ(check(make("", good, 10)), bad);
}

// The update server, reached over real HTTPS on loopback.
class Fetch : public ::testing::Test {
 protected:
  Fetch() : server(dir.path()) {}
  std::string manifestJson(const std::string& version) {
    const Manifest m = testing::signedManifest(signer, version, "uusi ohjelma", "Nevo-" + version);
    return nlohmann::json{{"version", m.version},
                          {"url", m.url},
                          {"sha256", m.sha256},
                          {"size", m.size},
                          {"sig", m.sig}}
        .dump();
  }
  TempDir dir;
  TestSigner signer;
  UpdateTestServer server;
};

TEST_F(Fetch, ReadsAndVerifiesTheManifestWithTheProgramsUserAgent) {
  std::string agent;
  const std::string body = manifestJson("1.4.0");
  server.server().Get("/latest.json", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    res.set_content(body, "application/json");
  });
  server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/latest.json");
  });
  server.start();
  Result<Manifest> m = fetchManifest(server.settings("1.3.0", signer.publicKeyBase64()), soon());
  ASSERT_TRUE(m.ok()) << m.status().message();
  EXPECT_EQ(m.value().version, "1.4.0");
  EXPECT_EQ(m.value().size, 12);
  EXPECT_EQ(agent, "Nevo/1.3.0");

  // A manifest signed by someone else is refused after the fetch.
  TestSigner other;
  m = fetchManifest(server.settings("1.3.0", other.publicKeyBase64()), soon());
  EXPECT_EQ(m.status().message(), "päivityksen allekirjoitus ei täsmää");
}

TEST_F(Fetch, RefusalsAndTransportFailuresAreErrors) {
  int calls = 0;
  server.server().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    ++calls;
    res.status = 404;
    res.set_content("ei ole", "text/plain");
  });
  server.start();
  const UpdateSettings s = server.settings("1.3.0", signer.publicKeyBase64());
  EXPECT_EQ(fetchManifest(s, soon()).status().message(), "palvelin vastasi 404 Not Found");

  // Without the test certificate the server is not trusted.
  UpdateSettings untrusted = s;
  untrusted.caFile = dir / "none.pem";
  Result<Manifest> m = fetchManifest(untrusted, soon());
  EXPECT_FALSE(m.ok());
  EXPECT_EQ(m.status().message().rfind("GET https://nevo-update.test/latest.json: ", 0), 0u)
      << m.status().message();

  // A deadline already passed makes no request.
  const int before = calls;
  m = fetchManifest(s, std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_FALSE(m.ok());
  EXPECT_EQ(calls, before);
}

TEST_F(Fetch, ReadsAtMostSixtyFourKibibytes) {
  std::string body;
  server.server().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  server.start();
  const UpdateSettings s = server.settings("1.3.0", signer.publicKeyBase64());
  const std::string json = manifestJson("1.4.0");
  // Padding inside the object keeps the text valid JSON of the exact length.
  body = json.substr(0, json.size() - 1) + std::string(65536 - json.size(), ' ') + "}";
  ASSERT_EQ(body.size(), 65536u);
  Result<Manifest> m = fetchManifest(s, soon());
  EXPECT_TRUE(m.ok()) << m.status().message();

  body = json.substr(0, json.size() - 1) + std::string(65537 - json.size(), ' ') + "}";
  m = fetchManifest(s, soon());
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.status().message().find("parse error"), std::string::npos) << m.status().message();
}

}  // namespace
}  // namespace nevo
