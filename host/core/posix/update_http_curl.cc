/*
 * Makes one HTTPS GET with libcurl, and tells how libcurl reads an address. httpGetOnce sets up a
 * handle whose callbacks share one Transfer: onHeader keeps the status line, and onBody passes the
 * body of a 200 reply to the sink up to the limit. A callback that wants no more makes curl fail
 * on purpose, so the flags left in Transfer decide afterwards whether that was an error. The
 * target of a redirect is handed back to the caller.
 */
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/path.h"
#include "core/update_http.h"

namespace nevo {
namespace {

constexpr std::size_t kRedirectBodyLimit = 65536;

struct Transfer {
  CURL* curl = nullptr;
  std::size_t limit = 0;
  std::size_t received = 0;
  const BodySink* sink = nullptr;
  std::string statusLine;  // of the last reply, redirects included
  std::size_t redirectBody = 0;
  bool stoppedAtLimit = false;
  bool notOk = false;
  Status sinkError;
};

// Each reply's status line replaces the one before: "HTTP/1.1 200 OK" leaves "200 OK". Other
// headers are ignored.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string line(data, n);
  if (line.compare(0, 5, "HTTP/") == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const std::size_t space = line.find(' ');
    t->statusLine = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return n;
}

// Taking fewer bytes than given makes curl stop with CURLE_WRITE_ERROR; the field set before each
// return 0 tells httpGetOnce why.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 300 && code < 400) {
    // The short text that comes with a redirect is skipped, not read on and on.
    t->redirectBody += n;
    if (t->redirectBody <= kRedirectBodyLimit) return n;
  }
  // A redirect body past kRedirectBodyLimit also lands here and ends the transfer.
  if (code != 200) {
    t->notOk = true;  // the body of a refusal is of no use
    return 0;
  }
  // received never passes limit, so this cannot wrap. With limit 100 and 90 received, a piece of
  // 30 gives 10 to the sink and stops; a body of exactly 100 ends normally.
  const std::size_t room = t->limit - t->received;
  const std::size_t take = std::min(n, room);
  if (take > 0) {
    Status s = (*t->sink)(data, take);
    if (!s.ok()) {
      t->sinkError = s;
      return 0;
    }
    t->received += take;
  }
  if (take < n) {
    t->stoppedAtLimit = true;
    return 0;
  }
  return n;
}

}  // namespace

Result<HttpReply> httpGetOnce(const std::string& url, const UpdateSettings& settings,
                              Deadline deadline, std::size_t limit, const BodySink& sink,
                              std::string* redirect) {
  static std::once_flag initOnce;
  std::call_once(initOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Must come before the timeout is set, since curl takes a timeout of 0 as none at all.
  if (left.count() <= 0) return Status::Error("GET " + url + ": aikaraja ylittyi");

  CURL* curl = curl_easy_init();
  if (!curl) return Status::Error("GET " + url + ": HTTP-asiakas ei käynnistynyt");
  Transfer t;
  t.curl = curl;
  t.limit = limit;
  t.sink = &sink;
  char errorText[CURL_ERROR_SIZE] = {0};
  const std::string agent = "User-Agent: Nevo/" + settings.version;
  curl_slist* headers = curl_slist_append(nullptr, agent.c_str());
  curl_slist* connectTo = nullptr;
  if (!settings.connectTo.empty()) {
    // The empty host and port before connectTo match every connection, while the URL's own host
    // still serves for the Host header and the certificate check.
    connectTo = curl_slist_append(nullptr, ("::" + settings.connectTo).c_str());
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed by the caller, which vets every address first.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (connectTo) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  if (connectTo) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // a test server is never proxied
  if (!settings.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());

  const CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  // curl owns this text and frees it with the handle, so it is copied into redirect before the
  // cleanup.
  char* target = nullptr;
  redirect->clear();
  if (code >= 300 && code < 400 &&
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
    *redirect = target;
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  curl_slist_free_all(connectTo);

  // Checked first, because curl itself would report only a write error.
  if (!t.sinkError.ok()) return t.sinkError;
  const bool stoppedByUs = rc == CURLE_WRITE_ERROR && (t.stoppedAtLimit || t.notOk);
  if (rc != CURLE_OK && !stoppedByUs) {
    return Status::Error("GET " + url + ": " +
                         (errorText[0] ? std::string(errorText) : curl_easy_strerror(rc)));
  }
  HttpReply reply;
  reply.code = static_cast<int>(code);
  reply.statusText = t.statusLine;
  // HTTP/2 sends no reason phrase, so "404 " or "404" is replaced by the code and the text from
  // reasonPhrase, if it has one.
  const std::size_t space = reply.statusText.find(' ');
  if (reply.statusText.empty() || space == std::string::npos ||
      space + 1 == reply.statusText.size()) {
    const std::string reason = reasonPhrase(reply.code);
    reply.statusText = std::to_string(reply.code) + (reason.empty() ? "" : " " + reason);
  }
  return reply;
}

namespace {

std::string urlPart(CURLU* u, CURLUPart part, CURLUcode* rc) {
  char* text = nullptr;
  *rc = curl_url_get(u, part, &text, 0);
  std::string out = *rc == CURLUE_OK && text ? text : "";
  curl_free(text);
  return out;
}

}  // namespace

// Asks the parser of the library that makes the request, so both read the address alike. A port
// written out, even 443, gives false: CURLUE_NO_PORT comes only when the address names none.
bool clientSeesHttpsHost(const std::string& url, const std::string& host) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  CURLUcode rc;
  if (lowerAscii(urlPart(u.get(), CURLUPART_SCHEME, &rc)) != "https" || rc != CURLUE_OK) {
    return false;
  }
  if (urlPart(u.get(), CURLUPART_HOST, &rc) != host || rc != CURLUE_OK) return false;
  urlPart(u.get(), CURLUPART_PORT, &rc);
  return rc == CURLUE_NO_PORT;
}

}  // namespace nevo
