// The page server: the page's files at "/", and the guarded file endpoint
// "/fs", on 127.0.0.1 with a port the system picks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/app.h"
#include "core/status.h"
#include "core/web_files.h"

namespace nevo {

constexpr std::size_t kMaxBodyBytes = 104857600;  // 100 MiB, the largest file the page may save

class PageServer {
 public:
  // app.token must be set before start; app outlives the server.
  PageServer(App& app, WebFiles files);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Opens the listener and serves on threads of its own. A connection waits
  // for its whole request head outside the workers, and is dropped when the
  // head has not arrived within a few seconds, so slow or silent clients
  // cannot hold the workers that answer complete requests.
  Status start();
  // "127.0.0.1:PORT": the exact Host every request must carry.
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // The page's own address with the token.
  std::string pageUrl() const;
  // Called once, on a server task, the first time the page itself has been
  // served. Set before start.
  void onPageServed(std::function<void()> served) { pageServed_ = std::move(served); }
  // Blocks until the server stops.
  void wait();
  void stop();

 private:
  struct Impl;
  App& app_;
  WebFiles files_;
  std::unique_ptr<Impl> impl_;
  std::string address_;
  int port_ = 0;
  std::function<void()> pageServed_;
  std::atomic<bool> pageWasServed_{false};
};

// Content type of a served file by its extension.
std::string contentTypeFor(const std::string& name);

}  // namespace nevo
