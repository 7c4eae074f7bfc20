#include "core/update_http.h"

namespace nevo {
namespace {

constexpr int kMaxRedirects = 10;

}  // namespace

// Reason phrases for replies whose status line has none (HTTP/2).
std::string reasonPhrase(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

Result<HttpReply> httpGet(const std::string& url, const UpdateSettings& settings, Deadline deadline,
                          std::size_t limit, const BodySink& sink) {
  std::string current = url;
  for (int hops = 0;; ++hops) {
    std::string redirect;
    Result<HttpReply> reply = httpGetOnce(current, settings, deadline, limit, sink, &redirect);
    if (!reply.ok() || redirect.empty()) return reply;
    // Only to the update host itself, by the same rule as the manifest's
    // download address: elsewhere the request would carry our user agent to,
    // and take its reply from, a host nobody vetted.
    if (!updateUrlAllowed(redirect, settings.host)) {
      return Status::Error("päivityksen osoite ei kelpaa: uudelleenohjaus osoitteeseen " +
                           redirect);
    }
    if (hops + 1 > kMaxRedirects) {
      return Status::Error("GET " + url + ": liian monta uudelleenohjausta");
    }
    current = redirect;
  }
}

}  // namespace nevo
