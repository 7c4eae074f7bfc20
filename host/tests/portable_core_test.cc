// The core's system-facing parts as each system runs them: files with
// non-ASCII names, the page server over real loopback, digests and
// signatures, and path rules. Built for Linux and for Windows (under Wine).
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/manifest.h"
#include "core/path.h"
#include "core/server.h"
#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

namespace fs = std::filesystem;

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A fresh folder whose name and path hold letters outside ASCII.
class PortableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = joinPath(pathText(fs::temp_directory_path()),
                   std::string("nevo-työ-") + info->name() + "-ÅÄÖ");
    std::error_code ec;
    fs::remove_all(fsPath(dir), ec);
    fs::create_directories(fsPath(dir));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fsPath(dir), ec);
  }
  // Names in the folder, as UTF-8.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fsPath(dir)))
      out.push_back(pathText(e.path().filename()));
    return out;
  }
  std::string dir;
};

TEST_F(PortableFiles, AtomicWriteMakesAndReplacesAFileWithANonAsciiNameAndLeavesNoSideFile) {
  const std::string path = joinPath(dir, "kisa ä.nevo");
  ASSERT_TRUE(writeAtomic(path, "ensimmäinen").ok());
  // A replacement that is shorter than what it replaces leaves none of the old bytes.
  const Status replaced = writeAtomic(path, std::string("uusi\0x", 6));
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  Result<std::string> text = readFile(path);
  ASSERT_TRUE(text.ok()) << text.status().message();
  EXPECT_EQ(text.value(), std::string("uusi\0x", 6));
  EXPECT_EQ(names(), std::vector<std::string>{"kisa ä.nevo"});
}

TEST_F(PortableFiles, FailuresNameTheFileAndChangeNothing) {
  const std::string missing = joinPath(joinPath(dir, "ei-ole"), "x.nevo");
  const Status s = writeAtomic(missing, "x");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find("ei-ole"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("tiedostoa tai kansiota ei ole"), std::string::npos) << s.message();
  EXPECT_TRUE(names().empty());
  const Result<std::string> read = readFile(joinPath(dir, "puuttuu.nevo"));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.status().message().find("tiedostoa tai kansiota ei ole"), std::string::npos);
}

TEST_F(PortableFiles, RenameReplacesAnExistingFile) {
  const std::string a = joinPath(dir, "ä.txt"), b = joinPath(dir, "ö.txt");
  ASSERT_TRUE(writeAtomic(a, "A").ok());
  ASSERT_TRUE(writeAtomic(b, "B").ok());
  ASSERT_EQ(renameFile(a, b), 0);
  EXPECT_EQ(readFile(b).value(), "A");
  EXPECT_EQ(names(), std::vector<std::string>{"ö.txt"});
}

const unsigned char kIndex[] = "<!doctype html><title>Nevo</title>";
const WebFile kFiles[] = {{"index.html", kIndex, sizeof kIndex - 1}};

// The page server on the system's own sockets, with a real HTTP client.
class PortableServer : public PortableFiles {
 protected:
  void SetUp() override {
    PortableFiles::SetUp();
    app.token = std::string(47, 'b') + "9";
    const Status started = server.start();
    ASSERT_TRUE(started.ok()) << started.message();
  }
  void TearDown() override {
    server.stop();
    PortableFiles::TearDown();
  }
  static std::string encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '.' || c == '-') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }
  std::string fsQuery(const std::string& path) {
    return "/fs?t=" + app.token + "&p=" + encode(path);
  }

  FakePlatform platform;
  App app;
  PageServer server{app, WebFiles{kFiles, 1}};
};

TEST_F(PortableServer, ServesThePageOnlyUnderItsOwnAddress) {
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(server.port()));
  httplib::Client c("127.0.0.1", server.port());
  auto page = c.Get("/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, reinterpret_cast<const char*>(kIndex));
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  auto borrowed = c.Get("/", {{"Host", "nevo.example:" + std::to_string(server.port())}});
  ASSERT_TRUE(borrowed);
  EXPECT_EQ(borrowed->status, 403);
  // A kept-alive connection answers a second request.
  auto again = c.Get("/");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST_F(PortableServer, FileEndpointReadsAndWritesThroughTheSystemsFileCalls) {
  const std::string project = joinPath(dir, "Työ kisa.nevo");
  ASSERT_TRUE(writeAtomic(project, "{\"format\":1}").ok());
  httplib::Client c("127.0.0.1", server.port());
  auto read = c.Get(fsQuery(project));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read->body, "{\"format\":1}");

  struct Case {
    std::string path;
    bool approve;
    int status;
  };
  const std::vector<Case> cases = {
      {project, false, 403},                    // not approved
      {project, true, 200},                     // approved
      {joinPath(dir, "kartta.ocd"), true, 403}  // never a map
  };
  for (const Case& k : cases) {
    if (k.approve) app.approve(k.path);
    auto saved = c.Post(fsQuery(k.path), "{\"format\":2}", "application/octet-stream");
    ASSERT_TRUE(saved) << k.path;
    EXPECT_EQ(saved->status, k.status) << k.path << ": " << saved->body;
  }
  EXPECT_EQ(readFile(project).value(), "{\"format\":2}");
  // Only the project is there: no side file, no map written.
  EXPECT_EQ(names(), std::vector<std::string>{"Työ kisa.nevo"});
  // A file whose extension the page may not read is refused by type.
  ASSERT_TRUE(writeAtomic(joinPath(dir, "salainen.txt"), "x").ok());
  auto refused = c.Get(fsQuery(joinPath(dir, "salainen.txt")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

TEST(PortableCrypto, DigestAndSignatureKnownAnswers) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 running;
  running.update("a", 1);
  running.update("bc", 2);
  EXPECT_EQ(running.hex(), sha256Hex("abc"));

  // A published Ed25519 test case: a key, the one-byte message 0x72 and its signature.
  const std::string key =
      fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string sig = fromHex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(verifyEd25519(key, sig, "\x72"));
  std::string otherSig = sig;
  otherSig[10] = static_cast<char>(otherSig[10] ^ 1);
  EXPECT_FALSE(verifyEd25519(key, otherSig, "\x72"));
  EXPECT_FALSE(verifyEd25519(key, sig, "\x73"));
  EXPECT_FALSE(verifyEd25519(key.substr(1), sig, "\x72"));
  EXPECT_FALSE(verifyEd25519(key, sig.substr(1), "\x72"));
}

TEST(PortablePaths, WindowsRulesKeepTheVolumeAndUseBackslashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Työ\\kisa.NEVO", "C:\\Työ\\kisa.NEVO"},
      {"C:/Työ//.\\a\\..\\kisa.nevo", "C:\\Työ\\kisa.nevo"},
      {"C:\\..\\x", "C:\\x"},
      {"C:", "C:."},
      {"c:x\\..", "c:."},
      {"\\\\palvelin\\jako\\a\\..\\b.nevo", "\\\\palvelin\\jako\\b.nevo"},
      {"\\\\palvelin\\jako", "\\\\palvelin\\jako"},
      {"a\\..\\..\\b", "..\\b"},
      {"", "."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanWindowsPath(in), out) << in;
  EXPECT_EQ(cleanPosixPath("/a//b/../c/."), "/a/c");
  EXPECT_EQ(extensionOf(cleanWindowsPath("C:/x.nevo/kartta")), "");
}

}  // namespace
}  // namespace nevo
