// The page server: the page's files at "/", and the guarded file endpoint
// "/fs", on 127.0.0.1 with a port the system picks.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "core/app.h"
#include "core/status.h"
#include "core/web_files.h"

namespace httplib {
class Server;
}

namespace nevo {

constexpr std::size_t kMaxBodyBytes = 104857600;  // 100 MiB, the largest file the page may save

class PageServer {
 public:
  // app.token must be set before start; app outlives the server.
  PageServer(App& app, WebFiles files);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Opens the listener and serves on a thread of its own.
  Status start();
  // "127.0.0.1:PORT": the exact Host every request must carry.
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // The page's own address with the token.
  std::string pageUrl() const;
  // Blocks until the server stops.
  void wait();
  void stop();

 private:
  App& app_;
  WebFiles files_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string address_;
  int port_ = 0;
};

// Content type of a served file by its extension.
std::string contentTypeFor(const std::string& name);

}  // namespace nevo
