#include "core/server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "core/path.h"

namespace nevo {
namespace {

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

void fail(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// A type for a file on disk whose extension says nothing: text when its first
// bytes look like UTF-8 text, bytes otherwise.
std::string sniff(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buf[512];
  in.read(buf, sizeof buf);
  const std::streamsize n = in.gcount();
  for (std::streamsize i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x0c && c != 0x1b)
      return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

void serveDiskFile(const std::string& path, httplib::Response& res) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    fail(res, 404, kNotFound);
    return;
  }
  const auto size = fs::file_size(path, ec);
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*in) {
    fail(res, 404, kNotFound);
    return;
  }
  const std::string ext = extensionOf(path);
  std::string type = ext == ".ocd"   ? "application/octet-stream"
                     : ext == ".xml" ? "text/xml; charset=utf-8"
                                     : sniff(path);
  res.status = 200;
  res.set_content_provider(static_cast<std::size_t>(size), type,
                           [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             static constexpr std::size_t kChunk = 1 << 20;
                             std::vector<char> buf(std::min(length, kChunk));
                             in->seekg(static_cast<std::streamoff>(offset));
                             in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                             const std::streamsize got = in->gcount();
                             if (got <= 0) return false;
                             return sink.write(buf.data(), static_cast<std::size_t>(got));
                           });
}

}  // namespace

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
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void PageServer::wait() {
  if (thread_.joinable()) thread_.join();
}

Status PageServer::start() {
  server_ = std::make_unique<httplib::Server>();
  httplib::Server& svr = *server_;
  svr.set_payload_max_length(kMaxBodyBytes);
  // Headers and body go out in separate writes; with Nagle's algorithm the
  // second waits for a delayed acknowledgement, some 40 ms a request.
  svr.set_tcp_nodelay(true);

  // Only the exact loopback address passes: a page of another site reaching
  // this port through a name of its own (DNS rebinding) carries its own Host.
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != address_) {
      res.status = 403;
      res.set_content(std::string(kForbidden) + "\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", kCsp);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto tokenOk = [this](const httplib::Request& req) {
    return req.get_param_value("t") == app_.token;
  };

  auto serveStatic = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/index.html") {
      res.status = 301;
      res.set_header("Location", "./");
      return;
    }
    std::string name = req.path == "/" ? "index.html" : req.path.substr(1);
    const WebFile* file = files_.find(name);
    if (!file) {
      fail(res, 404, kNotFound);
      return;
    }
    res.status = 200;
    res.set_content(reinterpret_cast<const char*>(file->data), file->size, contentTypeFor(name));
  };

  svr.Get(".*", [=](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/fs") {
      serveStatic(req, res);
      return;
    }
    if (!tokenOk(req)) return fail(res, 403, kForbidden);
    if (req.method != "GET") return fail(res, 405, kWrongMethod);
    const std::string path = cleanPath(req.get_param_value("p"));
    const std::string ext = extensionOf(path);
    if (ext != ".ocd" && ext != ".nevo" && ext != ".xml") return fail(res, 403, kCannotRead);
    serveDiskFile(path, res);
  });

  svr.Post(".*", [=](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) {
    if (req.path != "/fs") return fail(res, 405, kWrongMethod);
    if (!tokenOk(req)) return fail(res, 403, kForbidden);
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

  auto refuse = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    fail(res, 405, kWrongMethod);
  };
  auto refusePlain = [](const httplib::Request&, httplib::Response& res) {
    fail(res, 405, kWrongMethod);
  };
  svr.Put(".*", refuse);
  svr.Patch(".*", refuse);
  svr.Delete(".*", refuse);
  svr.Options(".*", refusePlain);

  port_ = svr.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    return Status::Error("listen tcp 127.0.0.1:0: " + std::string("portin varaaminen epäonnistui"));
  }
  address_ = "127.0.0.1:" + std::to_string(port_);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([&svr, ended] {
    svr.listen_after_bind();
    *ended = true;
  });
  // A stop before the accept loop runs would be missed and the loop would
  // never end; wait until it runs.
  while (!svr.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Status();
}

}  // namespace nevo
