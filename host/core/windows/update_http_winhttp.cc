// The update client on Windows: WinHTTP, which uses the system's certificate
// store and proxy settings.
#include <windows.h>
// After windows.h, whose types they use.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/update_http.h"

namespace nevo {
namespace {

// httpGetOnce declares its session, connection and request in that order, and the reverse order of
// destruction closes the request first and the session last on every return path.
struct HandleCloser {
  void operator()(void* h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Four common failures get fixed Finnish texts. Other codes are looked up in the message tables,
// with the bare number as the last resort.
std::string winHttpErrorText(DWORD code) {
  if (code == ERROR_WINHTTP_TIMEOUT) return "aikaraja ylittyi";
  if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) return "palvelimen nimeä ei löytynyt";
  if (code == ERROR_WINHTTP_CANNOT_CONNECT) return "yhteys palvelimeen ei onnistunut";
  if (code == ERROR_WINHTTP_SECURE_FAILURE) return "palvelimen varmenne ei kelpaa";
  wchar_t* text = nullptr;
  // WinHTTP's own codes have their texts in winhttp.dll, so that module is named as a source
  // beside the system table. The function allocates the buffer itself, hence the cast address of
  // the pointer here and the LocalFree below.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text ? narrow(std::wstring(text, n)) : "";
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the one-line error built from this
  // text.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out.empty() ? "WinHTTP-virhe " + std::to_string(code) : out;
}

// The parts of an address as WinHTTP reads it.
struct UrlParts {
  // Stays false when the address cannot be read, and the other fields then keep their defaults.
  bool ok = false;
  int scheme = 0;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

UrlParts crack(const std::string& url) {
  UrlParts parts;
  const std::wstring wide = widen(url);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into the input and a
  // length instead of a copy. The pointers therefore lean on wide, and each part is copied into
  // parts before wide goes away.
  c.dwSchemeLength = static_cast<DWORD>(-1);
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c))
    return parts;
  parts.ok = true;
  parts.scheme = c.nScheme;
  parts.host.assign(c.lpszHostName, c.dwHostNameLength);
  parts.port = c.nPort;
  parts.pathAndQuery.assign(c.lpszUrlPath, c.dwUrlPathLength);
  // The fragment is not sent.
  std::wstring extra(c.lpszExtraInfo ? c.lpszExtraInfo : L"", c.dwExtraInfoLength);
  // "?a=1#b" adds "?a=1". Without a '#', find gives npos and the whole text is kept.
  parts.pathAndQuery += extra.substr(0, extra.find(L'#'));
  if (parts.pathAndQuery.empty()) parts.pathAndQuery = L"/";
  return parts;
}

// Reads a header in two calls: the first, without a buffer, is meant to fail and report the size,
// and the second fetches the text. The first size counts the terminator and the second does not:
// "Found" reports 12 bytes, then 10, which leaves 5 characters. An absent header gives "".
std::wstring header(HINTERNET request, DWORD which) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return L"";
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX))
    return L"";
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

// A redirect's target as an absolute address, resolved against the request's.
std::string absoluteTarget(const UrlParts& at, const std::string& loc) {
  // A full address passes through unchanged, whatever its scheme; httpGet puts it to
  // updateUrlAllowed before following it.
  if (loc.find("://") != std::string::npos) return loc;
  // The scheme can be fixed because httpGetOnce has already refused a request address that is not
  // https.
  const std::string origin =
      "https://" + narrow(at.host) +
      (at.port != INTERNET_DEFAULT_HTTPS_PORT ? ":" + std::to_string(at.port) : std::string());
  // Has to come before the single slash test, which would also match "//host/x" and append it to
  // the old origin.
  if (loc.compare(0, 2, "//") == 0) return "https:" + loc;
  if (!loc.empty() && loc[0] == '/') return origin + loc;
  std::string path = narrow(at.pathAndQuery);
  // The query goes first, since a '/' inside it would mislead the search for the last folder. From
  // "/a/b?x=1/2", the target "c" becomes "/a/c" on the same origin.
  path = path.substr(0, path.find('?'));
  return origin + path.substr(0, path.rfind('/') + 1) + loc;
}

// Test builds only: the server's certificate must be signed by the one
// certificate of the CA file given, instead of a root the system trusts.
bool signedByCaFile(HINTERNET request, const std::string& caFile) {
  // A CA file that cannot be read or decoded counts as a failed check, so the request fails too.
  Result<std::string> pem = readFile(caFile);
  if (!pem.ok()) return false;
  DWORD derSize = 0;
  // The first call only measures the decoded certificate; the second fills the buffer of that
  // size.
  if (!CryptStringToBinaryA(pem.value().data(), static_cast<DWORD>(pem.value().size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr))
    return false;
  std::vector<BYTE> der(derSize);
  if (!CryptStringToBinaryA(pem.value().data(), static_cast<DWORD>(pem.value().size()),
                            CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr))
    return false;
  PCCERT_CONTEXT ca = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), derSize);
  if (!ca) return false;
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof(PCCERT_CONTEXT);  // WinHTTP writes the pointer itself
  bool good = false;
  if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) && server) {
    // Checks the server certificate's signature directly with the CA certificate's key, so one
    // issued through an intermediate does not pass.
    good =
        CryptVerifyCertificateSignatureEx(
            0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
            const_cast<void*>(static_cast<const void*>(server)), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
            const_cast<void*>(static_cast<const void*>(ca)), 0, nullptr) != 0;
    // The query hands over a certificate context of its own, which the caller has to free.
    CertFreeCertificateContext(server);
  }
  CertFreeCertificateContext(ca);
  return good;
}

// Never returns 0, which WinHTTP takes as no time limit: a deadline already passed gives 1. The
// upper bound keeps the value positive when the caller casts it to int, so 30 days (2592000000 ms)
// becomes 2147483647.
DWORD millisLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::max<long long>(1, std::min<long long>(left.count(), 0x7fffffff)));
}

}  // namespace

Result<HttpReply> httpGetOnce(const std::string& url, const UpdateSettings& settings,
                              Deadline deadline, std::size_t limit, const BodySink& sink,
                              std::string* redirect) {
  // Emptied before anything can fail, because httpGet takes a non-empty value as a redirect to
  // follow.
  redirect->clear();
  auto failed = [&url](const std::string& why) { return Status::Error("GET " + url + ": " + why); };
  if (deadline <= std::chrono::steady_clock::now()) return failed("aikaraja ylittyi");
  const UrlParts at = crack(url);
  if (!at.ok || at.scheme != INTERNET_SCHEME_HTTPS) return failed("osoite ei ole https-osoite");

  const std::wstring agent = widen("Nevo/" + settings.version);
  Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // Systems before Windows 8.1 know only the configured proxy.
  if (!session) {
    session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return failed(winHttpErrorText(GetLastError()));
  // The deadline is the only limit: every wait gets what is left of it.
  const int left = static_cast<int>(millisLeft(deadline));
  WinHttpSetTimeouts(session.get(), left, left, left, left);

  // A test server stands in for the update host: connections go to it, and
  // the request still names the update host.
  std::wstring connectHost = at.host;
  INTERNET_PORT connectPort = at.port;
  const bool testServer = !settings.connectTo.empty();
  if (testServer) {
    // Expects "host:port", for instance "localhost:8443". The last colon divides it, and std::stoi
    // throws when no number follows.
    const std::size_t colon = settings.connectTo.rfind(':');
    connectHost = widen(settings.connectTo.substr(0, colon));
    connectPort = static_cast<INTERNET_PORT>(std::stoi(settings.connectTo.substr(colon + 1)));
  }
  Handle connection(WinHttpConnect(session.get(), connectHost.c_str(), connectPort, 0));
  if (!connection) return failed(winHttpErrorText(GetLastError()));
  Handle request(WinHttpOpenRequest(connection.get(), L"GET", at.pathAndQuery.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_SECURE));
  if (!request) return failed(winHttpErrorText(GetLastError()));
  // Redirects are followed by the caller, which vets every address first.
  DWORD feature = WINHTTP_DISABLE_REDIRECTS;
  // Has to be set before sending; otherwise WinHTTP follows redirects itself and httpGet never
  // sees their targets.
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  std::wstring headers;
  if (testServer) headers = L"Host: " + at.host + L"\r\n";
  const bool ownCa = !settings.caFile.empty();
  if (ownCa) {
    // The chain is checked below against the CA file instead.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    // Needed before sending, as the handshake would otherwise fail on the unknown CA before
    // signedByCaFile could run.
    WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  // The header length -1 tells WinHTTP to measure the null-terminated string itself.
  if (!WinHttpSendRequest(
          request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return failed(winHttpErrorText(GetLastError()));
  }
  // The certificate can be queried only once the connection is made, so this comes after the
  // response but before its status or body is used.
  if (ownCa && !signedByCaFile(request.get(), settings.caFile)) {
    return failed("palvelimen varmenne ei kelpaa");
  }

  DWORD code = 0, size = sizeof code;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  HttpReply reply;
  reply.code = static_cast<int>(code);
  std::string reason = narrow(header(request.get(), WINHTTP_QUERY_STATUS_TEXT));
  // A 404 without a phrase still reads "404 Not Found"; a code unknown to reasonPhrase stands
  // alone as its number.
  if (reason.empty()) reason = reasonPhrase(reply.code);
  reply.statusText = std::to_string(reply.code) + (reason.empty() ? "" : " " + reason);

  // A 3xx reply without a Location, such as 304, leaves *redirect empty, and httpGet returns it as
  // the final reply.
  if (code >= 300 && code < 400) {
    const std::string location = narrow(header(request.get(), WINHTTP_QUERY_LOCATION));
    if (!location.empty()) *redirect = absoluteTarget(at, location);
    return reply;
  }
  // The body of a refusal is of no use.
  if (code != 200) return reply;
  std::size_t received = 0;
  std::vector<char> buf(65536);
  // With a limit of 100000, the reads ask for at most 65536 bytes and then for no more than what
  // remains. The request size is never 0 here, so getting 0 bytes means the body has ended.
  // Reaching the limit is not an error: the reply is returned as usual.
  while (received < limit) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(buf.size(), limit - received));
    if (!WinHttpReadData(request.get(), buf.data(), want, &got)) {
      return failed(winHttpErrorText(GetLastError()));
    }
    if (got == 0) break;
    Status s = sink(buf.data(), got);
    // The sink's own error goes back unchanged, without the "GET" prefix, and the handles close on
    // return.
    if (!s.ok()) return s;
    received += got;
  }
  return reply;
}

// Uses the same crack as httpGetOnce, so the host judged here is the one a request would connect
// to. The comparison is exact, including letter case.
bool clientSeesHttpsHost(const std::string& url, const std::string& host) {
  const UrlParts at = crack(url);
  // The reader fills in 443 when no port is written; the caller's own reading
  // has already refused an address that writes one.
  return at.ok && at.scheme == INTERNET_SCHEME_HTTPS && narrow(at.host) == host &&
         at.port == INTERNET_DEFAULT_HTTPS_PORT;
}

}  // namespace nevo
