// The HTTPS client of the update checks: libcurl, or WinHTTP on Windows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/manifest.h"
#include "core/status.h"

namespace nevo {

struct HttpReply {
  int code = 0;
  std::string statusText;  // "404 Not Found"
};

// Receives the body in pieces; an error stops the transfer and is returned.
using BodySink = std::function<Status(const char* data, std::size_t n)>;

// GET url with "User-Agent: Nevo/<version>" under the deadline (the only time
// limit), following up to ten redirects, each only to https on the update host
// itself (updateUrlAllowed); another target fails the request. At most limit bytes of the body go
// to sink; the rest is not read. The body reaches the sink only for status 200.
Result<HttpReply> httpGet(const std::string& url, const UpdateSettings& settings, Deadline deadline,
                          std::size_t limit, const BodySink& sink);

// The system's side of httpGet: one request, redirects not followed. A
// redirect's absolute target goes to *redirect; the body reaches the sink only
// for status 200.
Result<HttpReply> httpGetOnce(const std::string& url, const UpdateSettings& settings,
                              Deadline deadline, std::size_t limit, const BodySink& sink,
                              std::string* redirect);

// The usual reason phrase of a status code, "" for codes without one here.
std::string reasonPhrase(int code);

// Whether the HTTP client, reading url as it would for a request, sees the
// scheme https and exactly host, with no port given.
bool clientSeesHttpsHost(const std::string& url, const std::string& host);

}  // namespace nevo
