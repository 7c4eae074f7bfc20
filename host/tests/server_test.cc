// The page server over real loopback connections.
#include "core/server.h"

#include <gtest/gtest.h>
// On Windows httplib brings Winsock, and starts it.
#include <httplib.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/path.h"
#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

// A raw connection of the test's own, by either system's calls.
#ifdef _WIN32
using RawSocket = SOCKET;
const RawSocket kNoSocket = INVALID_SOCKET;
void closeRaw(RawSocket fd) { ::closesocket(fd); }
int pollRaw(pollfd* p, int ms) { return ::WSAPoll(p, 1, ms); }
constexpr int kNoSignal = 0;
#else
using RawSocket = int;
const RawSocket kNoSocket = -1;
void closeRaw(RawSocket fd) { ::close(fd); }
int pollRaw(pollfd* p, int ms) { return ::poll(p, 1, ms); }
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

void sendRaw(RawSocket fd, const char* data, std::size_t n) {
  ::send(fd, data, static_cast<int>(n), kNoSignal);
}

// Reads what has arrived without waiting: the bytes read, 0 once the server
// has closed the connection, -1 when it failed, -2 when nothing is there yet.
long readNow(RawSocket fd, char* buf, std::size_t n) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  if (pollRaw(&p, 0) != 1) return -2;
  return static_cast<long>(::recv(fd, buf, static_cast<int>(n), 0));
}

const unsigned char kIndex[] = "<!doctype html><title>Nevo</title>";
const unsigned char kScript[] = "console.log(1);";
const unsigned char kStyle[] = "body{}";
const unsigned char kNotice[] = "notice";
const WebFile kFiles[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"app.js", kScript, sizeof kScript - 1},
    {"app.css", kStyle, sizeof kStyle - 1},
    {"NOTICE.txt", kNotice, sizeof kNotice - 1},
};

const char kCannotWrite[] = "Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n";

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.token = std::string(48, 'a');
    app.token[47] = '7';
    ASSERT_TRUE(server.start().ok());
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(60, 0);
    c.set_write_timeout(60, 0);
    return c;
  }
  // The Host header httplib sends by default is exactly "127.0.0.1:PORT".
  std::string fs(const std::string& path, const std::string& token) {
    return "/fs?t=" + token + "&p=" + encode(path);
  }
  // Percent-encodes everything but unreserved characters.
  static std::string encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }
  std::string fs(const std::string& path) { return fs(path, app.token); }

  // Every file below the temporary folder with its content.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (e.is_symlink())
        files[e.path().string()] = "-> " + std::filesystem::read_symlink(e).string();
      else if (e.is_regular_file())
        files[e.path().string()] = getFile(e.path().string());
    }
    return files;
  }

  // A plain TCP connection to the server, or kNoSocket.
  RawSocket connectRaw() {
    const RawSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == kNoSocket) return kNoSocket;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      closeRaw(fd);
      return kNoSocket;
    }
    return fd;
  }

  // Names of side files left in a folder.
  static std::vector<std::string> sideFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
  }

  TempDir dir;
  App app;
  PageServer server{app, WebFiles{kFiles, 4}};
};

TEST_F(PageServerTest, ListensOnLoopbackWithTheAddressAsHostText) {
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(server.pageUrl(), "http://" + server.address() + "/?t=" + app.token);
}

TEST_F(PageServerTest, RefusesEveryOtherHostNameWithoutSecurityHeaders) {
  putFile(dir / "k.ocd", "map");
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> hosts = {"localhost:" + port, "127.0.0.1", "127.0.0.1:1",
                                          "evil.test:" + port};
  const std::vector<std::string> paths = {"/", "/app.js", fs(dir / "k.ocd")};
  for (const std::string& host : hosts) {
    for (const std::string& path : paths) {
      SCOPED_TRACE(host + " " + path);
      auto c = client();
      auto res = c.Get(path.c_str(), {{"Host", host}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403);
      EXPECT_EQ(res->body, "kielletty\n");
      EXPECT_FALSE(res->has_header("Content-Security-Policy"));
      EXPECT_FALSE(res->has_header("Cache-Control"));
    }
  }
}

TEST_F(PageServerTest, ServesPageFilesWithTypesAndSecurityHeaders) {
  const struct {
    const char* path;
    const char* type;
    const unsigned char* body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", kIndex},
      {"/app.js", "text/javascript; charset=utf-8", kScript},
      {"/app.css", "text/css; charset=utf-8", kStyle},
      {"/NOTICE.txt", "text/plain; charset=utf-8", kNotice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client().Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, reinterpret_cast<const char*>(c.body));
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_FALSE(res->has_header("Last-Modified"));
  }
  auto redirect = client().Get("/index.html");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->get_header_value("Location"), "./");
  for (const char* missing : {"/puuttuu.js", "/../index.html", "/%2e%2e/etc/passwd"}) {
    SCOPED_TRACE(missing);
    auto res = client().Get(missing);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }
}

TEST_F(PageServerTest, FileEndpointNeedsTheExactToken) {
  putFile(dir / "k.ocd", "map");
  std::string oneOff = app.token;
  oneOff[10] = 'b';
  const std::vector<std::string> urls = {"/fs?p=" + dir / "k.ocd", fs(dir / "k.ocd", oneOff),
                                         fs(dir / "k.ocd", app.token.substr(1)),
                                         fs(dir / "k.ocd", "")};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    auto get = client().Get(url.c_str());
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 403);
    EXPECT_EQ(get->body, "kielletty\n");
    EXPECT_EQ(get->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
  app.approve(dir / "x.nevo");
  auto post = client().Post(fs(dir / "x.nevo", oneOff).c_str(), "{}", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  EXPECT_EQ(post->body, "kielletty\n");
  EXPECT_FALSE(exists(dir / "x.nevo"));
}

TEST_F(PageServerTest, ReadsOnlyMapProjectAndCourseDataFiles) {
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  putFile(dir / "Metsä.OCD", bytes);
  putFile(dir / "kisa.nevo", "{\"format\":1}");
  putFile(dir / "radat.xml", "<CourseData/>");
  putFile(dir / "salaisuus.txt", "ei");
  const struct {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {dir / "Metsä.OCD", 200, bytes},
      {dir / "./sub/../kisa.nevo", 200, "{\"format\":1}"},
      {dir / "radat.xml", 200, "<CourseData/>"},
      {dir / "salaisuus.txt", 403, "tiedostotyyppiä ei voi lukea\n"},
      {"", 403, "tiedostotyyppiä ei voi lukea\n"},
      {dir / "puuttuu.ocd", 404, ""},
      {dir.path() + ".ocd", 404, ""},  // a folder is no file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client().Get(fs(c.path).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(res->body, c.body);
    }
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  auto xml = client().Get(fs(dir / "radat.xml").c_str());
  EXPECT_EQ(xml->get_header_value("Content-Type"), "text/xml; charset=utf-8");
}

TEST_F(PageServerTest, WritesAnApprovedPathWholeAndLeavesNoSideFile) {
  app.approve(dir / "a/../b/x.nevo");
  std::filesystem::create_directories(dir / "b");
  putFile(dir / "b/x.nevo", "vanha");
  const std::string body = "{\"format\":1,\"nimi\":\"Kevät\"}\n";
  auto res = client().Post(fs(dir / "b/./x.nevo").c_str(), body, "text/plain;charset=UTF-8");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_EQ(getFile(dir / "b/x.nevo"), body);
  EXPECT_EQ(sideFiles(dir / "b"), std::vector<std::string>{});
#ifndef _WIN32  // Windows files carry their folder's access rules instead
  const auto perms = std::filesystem::status(dir / "b/x.nevo").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
#endif
}

TEST_F(PageServerTest, RefusesWritesOutsideTheWritableSet) {
  std::filesystem::create_directories(dir / "b");
  putFile(dir / "b/x.nevo", "vanha");
  putFile(dir / "b/kartta.ocd", "kartta");
  putFile(dir / "muu.txt", "muu");
  app.approve(dir / "b/x.nevo");
  app.approve(dir / "b/kartta.ocd");
#ifndef _WIN32  // links need a privilege a Windows user seldom has
  std::filesystem::create_symlink(dir / "b/x.nevo", dir / "linkki.nevo");
#endif
  const auto before = snapshot();
  const std::string paths[] = {
      dir / "B/x.nevo",  // letter case differs
      dir / "b/X.nevo",
      dir / "b/kartta.ocd",  // a map is never written, approved or not
      dir / "b/KARTTA.OCD",
      dir / "linkki.nevo",          // another name for an approved file
      dir / "b/x.nevo/../muu.txt",  // cleans to a path outside the set
      dir / "b/y.nevo",
      "",
      ".",
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    auto res = client().Post(fs(p).c_str(), "uusi", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, kCannotWrite);
  }
  EXPECT_EQ(snapshot(), before);
}

// The token is checked first: without it every method gets "kielletty",
// with it the methods other than GET and POST get "väärä metodi".
TEST_F(PageServerTest, OtherMethodsAreRefusedAfterTheToken) {
  app.approve(dir / "x.nevo");
  putFile(dir / "x.nevo", "vanha");
  const auto before = snapshot();
  std::string wrong = app.token;
  wrong[0] = 'b';
  const struct {
    std::string token;
    int status;
    std::string body;
  } tokens[] = {{app.token, 405, "väärä metodi\n"}, {wrong, 403, "kielletty\n"}};
  for (const auto& t : tokens) {
    for (const char* method : {"HEAD", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(t.status));
      httplib::Request req;
      req.method = method;
      req.path = fs(dir / "x.nevo", t.token);
      req.body = "uusi";
      auto res = client().send(req);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, t.status);
      if (std::string(method) != "HEAD") {
        EXPECT_EQ(res->body, t.body);
      }
    }
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PageServerTest, BodyOverTheLimitIsRefusedAndNeverWritten) {
  app.approve(dir / "x.nevo");
  putFile(dir / "x.nevo", "vanha");
  const std::string tooLong(kMaxBodyBytes + 1, 'x');
  auto res = client().Post(fs(dir / "x.nevo").c_str(), tooLong, "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(getFile(dir / "x.nevo"), "vanha");

  // Without a declared length (chunked) the limit holds just the same.
  std::size_t sent = 0;
  auto chunked = client().Post(
      fs(dir / "x.nevo").c_str(),
      [&](std::size_t, httplib::DataSink& sink) {
        static const std::string block(1 << 20, 'y');
        if (sent > kMaxBodyBytes) {
          sink.done();
          return true;
        }
        sent += block.size();
        return sink.write(block.data(), block.size());
      },
      "text/plain");
  if (chunked) {
    EXPECT_NE(chunked->status, 200);
  }
  EXPECT_EQ(getFile(dir / "x.nevo"), "vanha");
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});

  const std::string atLimit(kMaxBodyBytes, 'z');
  auto ok = client().Post(fs(dir / "x.nevo").c_str(), atLimit, "text/plain");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(std::filesystem::file_size(dir / "x.nevo"), kMaxBodyBytes);
}

TEST_F(PageServerTest, FailedWriteKeepsTheTargetAndSaysWhy) {
  app.approve(dir / "x.nevo");
  // A folder under the approved name cannot be replaced by a file.
  putFile(dir / "x.nevo/este", "vanha");
  auto res = client().Post(fs(dir / "x.nevo").c_str(), "uusi", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body.rfind("Tallennus epäonnistui: ", 0), 0u) << res->body;
  EXPECT_EQ(getFile(dir / "x.nevo/este"), "vanha");
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});

  app.approve(dir / "puuttuva/kansio/y.nevo");
  auto missing = client().Post(fs(dir / "puuttuva/kansio/y.nevo").c_str(), "uusi", "text/plain");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 500);
  EXPECT_FALSE(exists(dir / "puuttuva"));
}

// Symbolic links need a privilege a Windows user seldom has; Nevo makes none
// there, and the other cases of the writable set hold on both systems.
#ifndef _WIN32
TEST_F(PageServerTest, SymlinksNeverCarryAWriteOutside) {
  putFile(dir / "ulkona.txt", "ulkona");
  putFile(dir / "toinen.txt", "toinen");
  app.approve(dir / "linkki.nevo");
  app.approve(dir / "x.nevo");
  // The approved name itself is a link: the link is replaced, its target kept.
  std::filesystem::create_symlink(dir / "ulkona.txt", dir / "linkki.nevo");
  // A stale side file that points elsewhere is removed, not written through.
  std::filesystem::create_symlink(dir / "toinen.txt", dir / "x.nevo.tmp");
  for (const char* name : {"linkki.nevo", "x.nevo"}) {
    SCOPED_TRACE(name);
    auto res = client().Post(fs(dir / name).c_str(), "uusi", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(getFile(dir / name), "uusi");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name));
  }
  EXPECT_EQ(getFile(dir / "ulkona.txt"), "ulkona");
  EXPECT_EQ(getFile(dir / "toinen.txt"), "toinen");
}
#endif

// Windows refuses to replace a file that another program holds open without
// delete sharing, as this test's reader does: there such saves fail with their
// reason instead, so the case is POSIX's.
#ifndef _WIN32
TEST_F(PageServerTest, ConcurrentWritesLeaveOneWholeBody) {
  app.approve(dir / "x.nevo");
  const std::size_t size = 1 << 20;
  putFile(dir / "x.nevo", std::string(size, '0'));
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (writing) {
      const std::string now = getFile(dir / "x.nevo");
      if (now.size() != size || now.find_first_not_of(now[0]) != std::string::npos) ++torn;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> saved{0};
  for (char c = 'a'; c < 'a' + 8; ++c) {
    writers.emplace_back([&, c] {
      for (int round = 0; round < 5; ++round) {
        auto res = client().Post(fs(dir / "x.nevo").c_str(), std::string(size, c), "text/plain");
        if (res && res->status == 200) ++saved;
      }
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();
  EXPECT_EQ(saved, 40);
  EXPECT_EQ(torn, 0);
  const std::string last = getFile(dir / "x.nevo");
  ASSERT_EQ(last.size(), size);
  EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});
}
#endif

// What is read is judged by the file the open reached: a name cut short by a
// NUL or carrying another control character is refused, a link is judged by
// its target's name, and only regular files are served.
TEST_F(PageServerTest, ReadsOnlyRegularFilesJudgedByTheFileReached) {
  putFile(dir / "salaisuus.txt", "salainen");
  putFile(dir / "kartta.ocd", "kartta");
  std::filesystem::create_directories(dir / "kansio.nevo");
  const std::string nul(1, '\0');
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  std::vector<Case> cases = {
      {dir / "salaisuus.txt" + nul + ".xml", 403, "kielletty\n"},
      {dir / "kartta.ocd" + nul, 403, "kielletty\n"},
      {dir / "kartta.ocd\n", 403, "kielletty\n"},
      {dir / "kart\x7fta.ocd", 403, "kielletty\n"},
      {dir / "\tkartta.ocd", 403, "kielletty\n"},
      {dir / "kansio.nevo", 404, "ei löytynyt\n"},
  };
#ifndef _WIN32  // links and named pipes in the folder tree are POSIX's own
  std::filesystem::create_symlink(dir / "salaisuus.txt", dir / "linkki.xml");
  std::filesystem::create_symlink(dir / "kartta.ocd", dir / "linkki.ocd");
  ASSERT_EQ(::mkfifo((dir / "putki.ocd").c_str(), 0600), 0);
  cases.push_back({dir / "linkki.xml", 403, "tiedostotyyppiä ei voi lukea\n"});
  cases.push_back({dir / "linkki.ocd", 200, "kartta"});
  // A named pipe: answered at once, not waited on.
  cases.push_back({dir / "putki.ocd", 404, "ei löytynyt\n"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client().Get(fs(c.path).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
}

// Connections that send their request a byte at a time take no worker: the
// page still answers at once, and each such connection is dropped once its
// head has been on the way for some seconds.
TEST_F(PageServerTest, SlowClientsNeitherStallThePageNorStay) {
  using namespace std::chrono;
  const std::string head = "GET / HTTP/1.1\r\nHost: " + server.address() + "\r\n\r\n";
  std::vector<RawSocket> slow;
  for (int i = 0; i < 16; ++i) {
    const RawSocket fd = connectRaw();
    ASSERT_NE(fd, kNoSocket);
    slow.push_back(fd);
  }
  std::atomic<bool> running{true};
  std::thread dripper([&] {
    for (std::size_t at = 0; running && at + 1 < head.size(); ++at) {
      for (RawSocket fd : slow) sendRaw(fd, &head[at], 1);
      for (int tick = 0; running && tick < 30; ++tick)
        std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // For 8 s: the slow heads arrive, and are cut off on the way.
  const auto until = steady_clock::now() + seconds(8);
  while (steady_clock::now() < until) {
    httplib::Client c("127.0.0.1", server.port());
    c.set_connection_timeout(2, 0);
    c.set_read_timeout(2, 0);
    const auto asked = steady_clock::now();
    auto res = c.Get("/");
    const auto took = duration_cast<milliseconds>(steady_clock::now() - asked);
    ASSERT_TRUE(res) << "no answer within 2 s";
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(took.count(), 1000);
    std::this_thread::sleep_for(milliseconds(400));
  }
  // The server has closed every slow connection: reading it ends.
  for (RawSocket fd : slow) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    EXPECT_EQ(pollRaw(&p, 2000), 1);
    char byte;
    const long got = readNow(fd, &byte, 1);
    EXPECT_TRUE(got == 0 || got == -1) << got;
  }
  running = false;
  dripper.join();
  for (RawSocket fd : slow) closeRaw(fd);
}

// A save whose body trickles in is cut off after some seconds and never
// written, even with the right token.
TEST_F(PageServerTest, ATricklingBodyIsDroppedAndNotSaved) {
  using namespace std::chrono;
  app.approve(dir / "x.nevo");
  putFile(dir / "x.nevo", "vanha");
  const RawSocket fd = connectRaw();
  ASSERT_NE(fd, kNoSocket);
  const std::string head = "POST " + fs(dir / "x.nevo") + " HTTP/1.1\r\nHost: " + server.address() +
                           "\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), static_cast<int>(head.size()), kNoSignal),
            static_cast<long>(head.size()));
  // One byte a second: the whole body would take 100 s.
  const auto start = steady_clock::now();
  bool ended = false;
  while (!ended && steady_clock::now() - start < seconds(15)) {
    sendRaw(fd, "x", 1);
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    if (pollRaw(&p, 1000) == 1) {
      char buf[512];
      long n;
      while ((n = readNow(fd, buf, sizeof buf)) > 0) {
      }
      ended = n == 0 || n == -1;
    }
  }
  closeRaw(fd);
  EXPECT_TRUE(ended) << "the connection was still open after 15 s";
  EXPECT_EQ(getFile(dir / "x.nevo"), "vanha");
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});
}

TEST(PageToken, Is48HexDigitsOfTheRandomSource) {
  FakePlatform platform;
  Result<std::string> token = makeToken(platform);
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token.value(), "000102030405060708090a0b0c0d0e0f1011121314151617");
  platform.random = Status::Error("ei satunnaisuutta");
  EXPECT_EQ(makeToken(platform).status().message(), "ei satunnaisuutta");
}

}  // namespace
}  // namespace nevo
