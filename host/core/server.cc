#include "core/server.h"

// httplib brings each system's socket headers (Winsock on Windows).
#include <httplib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/path.h"

namespace nevo {
namespace {

using Clock = std::chrono::steady_clock;

const char kForbidden[] = "kielletty";
const char kCannotRead[] = "tiedostotyyppiä ei voi lukea";
const char kCannotWrite[] = "Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.";
const char kSaveFailed[] = "Tallennus epäonnistui: ";
const char kWrongMethod[] = "väärä metodi";
const char kTooLarge[] = "tiedosto on yli 100 MiB";
const char kNotFound[] = "ei löytynyt";

const char kCsp[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A request head (request line and headers) must arrive whole within this
// time of the connection opening, or of the previous reply on a kept-alive
// connection; otherwise the connection is dropped.
constexpr auto kHeadTime = std::chrono::seconds(5);
// A body may take this long plus one second per MiB received so far: a save
// of 100 MiB over loopback is never cut, a client dripping bytes is.
constexpr auto kBodyGrace = std::chrono::seconds(5);
constexpr std::size_t kBodyBytesPerSecond = 1 << 20;
// Longest wait for one read or write to make progress, in milliseconds.
constexpr int kIoWaitMs = 5000;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Connections still sending their head; past this the oldest is dropped.
constexpr std::size_t kMaxWaiting = 256;
constexpr int kWorkers = 8;

// The few socket calls whose names or errors differ between the systems.
#ifdef _WIN32
constexpr int kNoSignal = 0;  // Winsock raises no signal on a closed peer
int socketError() { return WSAGetLastError(); }
bool retryLater(int err) { return err == WSAEWOULDBLOCK || err == WSAEINTR; }
bool interrupted(int err) { return err == WSAEINTR; }
void closeSocket(socket_t s) { ::closesocket(s); }
void shutdownSocket(socket_t s) { ::shutdown(s, SD_BOTH); }
int pollSockets(pollfd* fds, std::size_t n, int ms) {
  return ::WSAPoll(fds, static_cast<ULONG>(n), ms);
}
bool makeNonBlocking(socket_t s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
constexpr int kNoSignal = MSG_NOSIGNAL;
int socketError() { return errno; }
bool retryLater(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }
bool interrupted(int err) { return err == EINTR; }
void closeSocket(socket_t s) { ::close(s); }
void shutdownSocket(socket_t s) { ::shutdown(s, SHUT_RDWR); }
int pollSockets(pollfd* fds, std::size_t n, int ms) { return ::poll(fds, n, ms); }
#endif

void fail(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

int millisUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left, kIoWaitMs)));
}

bool waitFor(socket_t fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = pollSockets(&p, 1, ms);
    if (n < 0 && interrupted(socketError())) continue;
    return n > 0;
  }
}

// One accepted connection: its socket, the bytes read ahead of the worker
// and the moment by which its request head must be complete.
struct Connection {
  socket_t fd = INVALID_SOCKET;
  std::string buffer;
  Clock::time_point deadline;
  std::string ip;
  int port = 0;
};

bool headComplete(const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }

// The socket as httplib reads and writes it. Reads are served first from the
// bytes read ahead, then from the socket under the body's deadline.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& c) : c_(c), start_(Clock::now()) {}

  bool is_readable() const override {
    return offset_ < c_.buffer.size() || waitFor(c_.fd, POLLIN, millisUntil(deadline()));
  }
  bool is_writable() const override { return waitFor(c_.fd, POLLOUT, kIoWaitMs); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (offset_ >= c_.buffer.size()) {
      c_.buffer.clear();
      offset_ = 0;
      char chunk[16384];
      for (;;) {
        if (Clock::now() >= deadline()) return -1;
        if (!waitFor(c_.fd, POLLIN, millisUntil(deadline()))) return -1;
        const ssize_t n = ::recv(c_.fd, chunk, sizeof chunk, 0);
        if (n < 0 && retryLater(socketError())) continue;
        if (n <= 0) return n;
        received_ += static_cast<std::size_t>(n);
        c_.buffer.assign(chunk, static_cast<std::size_t>(n));
        break;
      }
    }
    const std::size_t n = std::min(size, c_.buffer.size() - offset_);
    std::memcpy(ptr, c_.buffer.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const std::size_t piece = std::min<std::size_t>(size - done, 1 << 30);
      const ssize_t n = ::send(c_.fd, ptr + done, static_cast<int>(piece), kNoSignal);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      const int err = n < 0 ? socketError() : 0;
      if (n < 0 && interrupted(err)) continue;
      if (n < 0 && retryLater(err) && waitFor(c_.fd, POLLOUT, kIoWaitMs)) continue;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.ip;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
      ip = text;
      port = ntohs(a.sin_port);
    }
  }
  socket_t socket() const override { return c_.fd; }

  // Bytes read ahead that belong to the next request, if any.
  std::string rest() const { return c_.buffer.substr(offset_); }

 private:
  Clock::time_point deadline() const {
    return start_ + kBodyGrace + std::chrono::seconds(received_ / kBodyBytesPerSecond);
  }

  Connection& c_;
  Clock::time_point start_;
  std::size_t offset_ = 0;
  std::size_t received_ = 0;
};

// httplib's request parser and router, fed by the connections below instead
// of its own accept loop (which has no deadline for a whole request).
class Router : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // httplib streams a reply body only while it believes its own listener
  // open; it is told of ours, and of its closing.
  void listening(socket_t fd) { svr_sock_ = fd; }
};

bool readableType(const std::string& ext) {
  // Maps: OCAD and Mapper files, PDF maps, and images with the world files that place them.
  static const char* const kTypes[] = {".ocd", ".omap", ".xmap", ".nevo",  ".xml",
                                       ".pdf", ".png",  ".jpg",  ".jpeg",  ".pgw",
                                       ".jgw", ".pngw", ".jpgw", ".jpegw", ".wld"};
  for (const char* t : kTypes)
    if (ext == t) return true;
  return false;
}

// A file opened for serving, closed when the last reply part using it is
// gone. The checks are made on what was opened, not on the name: a link is
// followed once by the open, and the type is judged by the name of the file
// reached.
class DiskFile {
 public:
  ~DiskFile();
  // Opens a regular file; false for anything else or a failure.
  bool open(const std::string& path);
  std::size_t size() const { return size_; }
  // The path of the file reached, "" when the system cannot tell.
  std::string reachedPath() const;
  // Bytes from offset on, at most n; 0 at the end, -1 on a failure.
  long long readAt(std::size_t offset, char* out, std::size_t n) const;

 private:
#ifdef _WIN32
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  std::size_t size_ = 0;
};

#ifdef _WIN32
DiskFile::~DiskFile() {
  if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
}

bool DiskFile::open(const std::string& path) {
  // Others may go on writing, renaming or deleting the file while it is read,
  // as they may on Linux.
  h_ = CreateFileW(widen(path).c_str(), GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h_ == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(h_) != FILE_TYPE_DISK || !GetFileInformationByHandle(h_, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(h_, &size)) {
    return false;
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  return true;
}

std::string DiskFile::reachedPath() const {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h_, buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED);
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  return narrow(buf);
}

long long DiskFile::readAt(std::size_t offset, char* out, std::size_t n) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!ReadFile(h_, out, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}
#else
DiskFile::~DiskFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DiskFile::open(const std::string& path) {
  // Non-blocking, so that opening a named pipe does not wait for a writer.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = static_cast<std::size_t>(st.st_size);
  return true;
}

std::string DiskFile::reachedPath() const {
  char real[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const ssize_t len = ::readlink(self.c_str(), real, sizeof real - 1);
  return len > 0 ? std::string(real, static_cast<std::size_t>(len)) : "";
}

long long DiskFile::readAt(std::size_t offset, char* out, std::size_t n) const {
  return ::pread(fd_, out, n, static_cast<off_t>(offset));
}
#endif

// A type for a file on disk whose extension says nothing: text when its first
// bytes look like UTF-8 text, bytes otherwise.
std::string sniff(const DiskFile& file) {
  char buf[512];
  const long long n = file.readAt(0, buf, sizeof buf);
  for (long long i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x0c && c != 0x1b)
      return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

// Serves the regular file at a cleaned path whose extension has passed.
void serveDiskFile(const std::string& path, httplib::Response& res) {
  auto file = std::make_shared<DiskFile>();
  if (!file->open(path)) return fail(res, 404, kNotFound);
  const std::string reached = file->reachedPath();
  if (reached.empty()) return fail(res, 403, kCannotRead);
  const std::string ext = extensionOf(reached);
  if (!readableType(ext)) return fail(res, 403, kCannotRead);
  const std::string type = ext == ".ocd"   ? "application/octet-stream"
                           : ext == ".xml" ? "text/xml; charset=utf-8"
                                           : sniff(*file);
  res.status = 200;
  res.set_content_provider(file->size(), type,
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             static constexpr std::size_t kChunk = 1 << 20;
                             std::vector<char> buf(std::min(length, kChunk));
                             const long long got = file->readAt(offset, buf.data(), buf.size());
                             if (got <= 0) return false;
                             return sink.write(buf.data(), static_cast<std::size_t>(got));
                           });
}

// A NUL, a line break or another control character has no place in a path
// the page sends, and a NUL would end the name the system sees early.
bool hasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

std::string listenError(int err) {
  switch (err) {
#ifdef _WIN32
    case WSAEMFILE:
    case WSAENOBUFS:
      return "liikaa avoimia tiedostoja";
    case WSAEACCES:
      return "ei lupaa";
    case WSAEADDRNOTAVAIL:
      return "osoite 127.0.0.1 ei ole käytettävissä";
    case WSAEADDRINUSE:
      return "vapaita portteja ei ole";
    case WSANOTINITIALISED:
    case WSASYSNOTREADY:
      return "verkkopalvelu ei ole käytettävissä";
#else
    case EMFILE:
    case ENFILE:
      return "liikaa avoimia tiedostoja";
    case EACCES:
    case EPERM:
      return "ei lupaa";
    case EADDRNOTAVAIL:
      return "osoite 127.0.0.1 ei ole käytettävissä";
    case EADDRINUSE:
      return "vapaita portteja ei ole";
#endif
    default:
      return "virhe " + std::to_string(err);
  }
}

// Rouses the accept thread from its wait: an eventfd on Linux; on Windows,
// whose poll takes only sockets, a UDP socket on 127.0.0.1 connected to
// itself, which a byte sent makes readable.
class Wake {
 public:
  ~Wake() {
    if (fd_ != INVALID_SOCKET) closeSocket(fd_);
  }
  // The system's error number, or 0.
  int open() {
#ifdef _WIN32
    fd_ = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (fd_ == INVALID_SOCKET) return socketError();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !makeNonBlocking(fd_)) {
      return socketError();
    }
#else
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return errno;
#endif
    return 0;
  }
  socket_t fd() const { return fd_; }
  void signal() {
#ifdef _WIN32
    const char one = 1;
    // A full buffer already holds a wake-up.
    ::send(fd_, &one, 1, 0);
#else
    const uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) < 0) {
      // The counter only fails when full, and then a wake-up is pending anyway.
    }
#endif
  }
  void drain() {
#ifdef _WIN32
    char bytes[64];
    while (::recv(fd_, bytes, sizeof bytes, 0) > 0) {
    }
#else
    uint64_t count;
    if (::read(fd_, &count, sizeof count) < 0) {
      // Nothing to take: another wake-up already emptied the counter.
    }
#endif
  }

 private:
  socket_t fd_ = INVALID_SOCKET;
};

}  // namespace

// The threads and queues behind one running server: an accept thread that
// also collects request heads (one poll over every waiting connection), and
// workers that take only connections whose head is complete.
struct PageServer::Impl {
  Router router;
  socket_t listener = INVALID_SOCKET;
  Wake wake;  // rouses the accept thread
  std::thread acceptor;
  std::vector<std::thread> workers;

  std::mutex mu;
  std::condition_variable ready;
  std::deque<Connection> work;      // head complete, for the workers
  std::vector<Connection> returns;  // kept alive by a worker, for the accept thread
  bool stopping = false;
  bool stopped = false;
  std::condition_variable done;

  ~Impl() {
    if (listener != INVALID_SOCKET) closeSocket(listener);
  }

  void rouse() { wake.signal(); }

  static void drop(Connection& c) {
    if (c.fd != INVALID_SOCKET) closeSocket(c.fd);
    c.fd = INVALID_SOCKET;
  }

  void hand(Connection c) {
    {
      std::lock_guard<std::mutex> lock(mu);
      work.push_back(std::move(c));
    }
    ready.notify_one();
  }

  void acceptLoop() {
    std::deque<Connection> waiting;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) break;
        for (Connection& c : returns) {
          c.deadline = Clock::now() + kHeadTime;
          waiting.push_back(std::move(c));
        }
        returns.clear();
      }
      // Heads already whole (pipelined requests) go on at once.
      for (auto it = waiting.begin(); it != waiting.end();) {
        if (headComplete(it->buffer)) {
          hand(std::move(*it));
          it = waiting.erase(it);
        } else {
          ++it;
        }
      }
      std::vector<pollfd> fds;
      fds.push_back({listener, POLLIN, 0});
      fds.push_back({wake.fd(), POLLIN, 0});
      Clock::time_point next = Clock::now() + std::chrono::seconds(60);
      for (const Connection& c : waiting) {
        fds.push_back({c.fd, POLLIN, 0});
        next = std::min(next, c.deadline);
      }
      const int ms = static_cast<int>(std::max<long long>(
          0,
          std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
      const int n = pollSockets(fds.data(), fds.size(), ms);
      if (n < 0 && !interrupted(socketError())) break;
      if (fds[1].revents) wake.drain();
      const Clock::time_point now = Clock::now();
      std::deque<Connection> still;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        Connection& c = waiting[i];
        if (fds[i + 2].revents) {
          char chunk[16384];
          const ssize_t got = ::recv(c.fd, chunk, sizeof chunk, 0);
          if (got == 0 || (got < 0 && !retryLater(socketError()))) {
            drop(c);
            continue;
          }
          if (got > 0) c.buffer.append(chunk, static_cast<std::size_t>(got));
          if (headComplete(c.buffer)) {
            hand(std::move(c));
            continue;
          }
          if (c.buffer.size() > kMaxHeadBytes) {
            drop(c);
            continue;
          }
        }
        if (now >= c.deadline) {
          drop(c);
          continue;
        }
        still.push_back(std::move(c));
      }
      waiting.swap(still);
      if (fds[0].revents) acceptAll(waiting);
    }
    for (Connection& c : waiting) drop(c);
  }

  void acceptAll(std::deque<Connection>& waiting) {
    for (;;) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
#ifdef _WIN32
      const socket_t fd = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
      if (fd == INVALID_SOCKET) {
        const int err = socketError();
        if (err == WSAEINTR || err == WSAECONNRESET) continue;
        return;  // WSAEWOULDBLOCK: all taken; the rest: tried again on the next poll
      }
      // Accepted sockets take the listener's non-blocking mode; made sure of
      // here, since a blocking one would stall the accept thread.
      if (!makeNonBlocking(fd)) {
        closeSocket(fd);
        continue;
      }
      SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
#else
      const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN: all taken; EMFILE and the like: tried again on the next poll
      }
#endif
      // Headers and body go out in separate writes; with Nagle's algorithm the
      // second waits for a delayed acknowledgement, some 40 ms a request.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      Connection c;
      c.fd = fd;
      c.deadline = Clock::now() + kHeadTime;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      c.ip = text;
      c.port = ntohs(peer.sin_port);
      waiting.push_back(std::move(c));
      if (waiting.size() > kMaxWaiting) {
        drop(waiting.front());
        waiting.pop_front();
      }
    }
  }

  void workerLoop() {
    for (;;) {
      Connection c;
      {
        std::unique_lock<std::mutex> lock(mu);
        ready.wait(lock, [&] { return stopping || !work.empty(); });
        if (stopping) break;
        c = std::move(work.front());
        work.pop_front();
      }
      serve(c);
    }
  }

  void serve(Connection& c) {
    ConnectionStream stream(c);
    bool closed = false;
    bool parsed = false;
    bool body = false;
    const bool ok = router.process_request(stream, false, closed, [&](httplib::Request& req) {
      parsed = true;
      // A body the handler did not read to its end would be taken for the
      // next request: a request with one ends its connection.
      body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
      if (body) {
        req.headers.erase("Connection");
        req.set_header("Connection", "close");
      }
    });
    {
      std::lock_guard<std::mutex> lock(mu);
      if (ok && parsed && !closed && !body && !stopping) {
        c.buffer = stream.rest();
        returns.push_back(std::move(c));
        rouse();
        return;
      }
    }
    shutdownSocket(c.fd);
    drop(c);
  }
};

std::string contentTypeFor(const std::string& name) {
  const std::string ext = extensionOf(name);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

PageServer::PageServer(App& app, WebFiles files) : app_(app), files_(files) {}

PageServer::~PageServer() { stop(); }

std::string PageServer::pageUrl() const { return "http://" + address_ + "/?t=" + app_.token; }

void PageServer::stop() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->stopped) return;
    impl_->stopping = true;
  }
  impl_->router.listening(INVALID_SOCKET);
  impl_->rouse();
  impl_->ready.notify_all();
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  for (std::thread& t : impl_->workers)
    if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (Connection& c : impl_->work) Impl::drop(c);
  for (Connection& c : impl_->returns) Impl::drop(c);
  impl_->work.clear();
  impl_->returns.clear();
  impl_->stopped = true;
  impl_->done.notify_all();
}

void PageServer::wait() {
  if (!impl_) return;
  std::unique_lock<std::mutex> lock(impl_->mu);
  impl_->done.wait(lock, [&] { return impl_->stopped; });
}

Status PageServer::start() {
  impl_ = std::make_unique<Impl>();
  Router& svr = impl_->router;
  svr.set_payload_max_length(kMaxBodyBytes);

  auto serveStatic = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/index.html") {
      res.status = 301;
      res.set_header("Location", "./");
      return;
    }
    std::string name = req.path == "/" ? "index.html" : req.path.substr(1);
    const WebFile* file = files_.find(name);
    if (!file) return fail(res, 404, kNotFound);
    res.status = 200;
    res.set_content(reinterpret_cast<const char*>(file->data), file->size, contentTypeFor(name));
    if (name == "index.html" && pageServed_ && !pageWasServed_.exchange(true)) pageServed_();
  };

  // Every request is answered here, before any body is read, except a POST
  // to the file endpoint with the right token: only the page's own saves
  // make the server read a body.
  svr.set_pre_routing_handler(
      [this, serveStatic](const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        // Only the exact loopback address passes: a page of another site reaching
        // this port through a name of its own (DNS rebinding) carries its own Host.
        if (req.get_header_value("Host") != address_) {
          res.status = 403;
          res.set_content(std::string(kForbidden) + "\n", "text/plain; charset=utf-8");
          return R::Handled;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy", kCsp);
        // The page's address carries the token: no link or fetch may pass it on.
        res.set_header("Referrer-Policy", "no-referrer");
        if (req.path != "/fs") {
          if (req.method == "GET" || req.method == "HEAD") {
            serveStatic(req, res);
          } else {
            fail(res, 405, kWrongMethod);
          }
          return R::Handled;
        }
        // The token comes first, whatever the method.
        if (req.get_param_value("t") != app_.token) {
          fail(res, 403, kForbidden);
          return R::Handled;
        }
        const std::string raw = req.get_param_value("p");
        if (hasControl(raw)) {
          fail(res, 403, kForbidden);
          return R::Handled;
        }
        if (req.method == "POST") return R::Unhandled;
        if (req.method != "GET") {
          fail(res, 405, kWrongMethod);
          return R::Handled;
        }
        const std::string path = cleanPath(raw);
        if (!readableType(extensionOf(path))) {
          fail(res, 403, kCannotRead);
        } else {
          serveDiskFile(path, res);
        }
        return R::Handled;
      });

  svr.Post("/fs", [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    const std::string path = cleanPath(req.get_param_value("p"));
    if (!app_.isWritable(path) || extensionOf(path) == ".ocd") {
      return fail(res, 403, kCannotWrite);
    }
    // The body is read whole and written only when complete: a body over the
    // limit is refused, never cut and saved.
    std::string body;
    bool tooLarge = false;
    const bool read = reader([&](const char* data, std::size_t length) {
      if (body.size() + length > kMaxBodyBytes) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (tooLarge || res.status == 413) return fail(res, 413, std::string(kSaveFailed) + kTooLarge);
    if (!read) return fail(res, 500, std::string(kSaveFailed) + "pyynnön lukeminen katkesi");
    Status s = writeAtomic(path, body);
    if (!s.ok()) return fail(res, 500, kSaveFailed + s.message());
    res.status = 200;
    res.set_content("{\"ok\":true}\n", "application/json");
  });

#ifdef _WIN32
  static std::once_flag winsock;
  std::call_once(winsock, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  const socket_t fd =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) {
    return Status::Error("portin varaaminen epäonnistui: " + listenError(socketError()));
  }
  impl_->listener = fd;
  // No other program may bind the same port beside ours and take our
  // connections, whatever options it asks for.
  const int exclusive = 1;
  const bool ready =
      ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) == 0 &&
      makeNonBlocking(fd);
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Status::Error("portin varaaminen epäonnistui: " + listenError(errno));
  impl_->listener = fd;
  const bool ready = true;
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (!ready || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 128) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = socketError();
    impl_.reset();
    return Status::Error("portin varaaminen osoitteesta 127.0.0.1 epäonnistui: " +
                         listenError(err));
  }
  const int wakeError = impl_->wake.open();
  if (wakeError != 0) {
    impl_.reset();
    return Status::Error("palvelimen käynnistys epäonnistui: " + listenError(wakeError));
  }
  impl_->router.listening(fd);
  port_ = ntohs(addr.sin_port);
  address_ = "127.0.0.1:" + std::to_string(port_);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
  for (int i = 0; i < kWorkers; ++i) {
    impl_->workers.emplace_back([impl = impl_.get()] { impl->workerLoop(); });
  }
  return Status();
}

}  // namespace nevo
