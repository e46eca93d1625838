// The single-exchange sender: one libcurl easy handle driven through a
// multi handle, so that cancelling the context wakes the wait at once.
#include "http/sender.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>

#include "base/ascii.h"
#include "base/quote.h"
#include "http/curl_url.h"
#include "http/exchange_clock.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/session_cache.h"
#include "http/tls_observer.h"
#include "http/trust.h"

namespace http {
namespace {

// A body larger than this is not reserved up front from its announced length.
constexpr curl_off_t kMaxReserve = 256 * 1024 * 1024;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The state of one exchange, seen by the callbacks.
struct Exchange {
  const base::OperationContext* ctx = nullptr;
  CURL* easy = nullptr;
  Response resp;
  // The status line and every header of the final response have arrived.
  bool headers_done = false;
  // The caller reads no body of this answer: the transfer ended after its
  // headers.
  bool body_unread = false;
  bool out_of_memory = false;
  // The answer is a redirect that the sender follows itself; the transfer
  // ends after its headers.
  std::string location;
  // Why the sender itself ended the transfer, in place of libcurl's words.
  std::string failure;
  // The request's bounds on the body, and whether the body reached them.
  const ExchangeLimits* limits = nullptr;
  ExchangeClock* clock = nullptr;
  curl_off_t body_bytes = 0;
  bool body_cut = false;
  bool body_too_large = false;
  // Where the final response's body goes when the sink takes it.
  BodySink* sink = nullptr;
  bool sink_asked = false;
  bool streaming = false;
  std::optional<base::Error> sink_error;
};

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos);
}

bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Control characters other than tab would let a value end the header.
bool ValidHeaderValue(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Without the optional white space that may stand around a header's name
// and value.
std::string_view Trim(std::string_view s) { return base::Trim(s, " \t"); }

int ParseStatus(std::string_view line) {
  auto sp = line.find(' ');
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  int code = 0;
  for (std::size_t i = sp + 1; i < sp + 4; ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* p) {
  auto* x = static_cast<Exchange*>(p);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    if (line.starts_with("HTTP/")) {
      // A new response: an interim one, or the next one after a redirect.
      x->resp = Response{};
      x->resp.StatusCode = ParseStatus(line);
      x->headers_done = false;
      return n;
    }
    if (x->headers_done) return n;  // trailers
    if (line.empty()) {
      int code = x->resp.StatusCode;
      if (code == 0 || (code >= 100 && code < 200)) return n;  // interim
      // A redirect's body is of no use: end the transfer here.
      auto location = x->resp.Header.Get("Location");
      if (IsFollowedRedirect(code) && location && !location->empty()) {
        x->location = *location;
        return 0;
      }
      x->headers_done = true;
      if (x->limits != nullptr && x->limits->BodyUnread && x->limits->BodyUnread(code)) {
        x->body_unread = true;
        return 0;
      }
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    x->resp.Header.Add(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  } catch (const std::bad_alloc&) {
    x->out_of_memory = true;
    return 0;
  }
  return n;
}

// Asks the sink once whether it takes the final response's body.
void AskSink(Exchange& x) {
  x.sink_asked = true;
  x.streaming = x.sink->Begin(x.resp);
}

// The bound on the body of the answer that x holds.
std::size_t BodyBound(const Exchange& x) {
  if (x.limits == nullptr) return std::numeric_limits<std::size_t>::max();
  return x.resp.StatusCode >= 400 ? x.limits->MaxErrorBody : x.limits->MaxBody;
}

// How many of n more body bytes the answer keeps: all of them within its
// bound. Past the bound, the rest of an error answer is cut and any other
// answer is too large (at once when its announced length says so).
std::size_t BodyRoom(Exchange& x, std::size_t n) {
  const std::size_t bound = BodyBound(x), have = x.resp.Body.size();
  const bool error_answer = x.resp.StatusCode >= 400;
  if (have == 0 && !error_answer) {
    curl_off_t length = -1;
    curl_easy_getinfo(x.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) > bound) {
      x.body_too_large = true;
      return 0;
    }
  }
  if (have <= bound && n <= bound - have) return n;
  (error_answer ? x.body_cut : x.body_too_large) = true;
  return have < bound ? bound - have : 0;
}

// "1 MiB", "64 KiB" or "1000 bytes".
std::string SizeText(std::size_t n) {
  if (n >= (1 << 20) && n % (1 << 20) == 0) return fmt::format("{} MiB", n >> 20);
  if (n >= (1 << 10) && n % (1 << 10) == 0) return fmt::format("{} KiB", n >> 10);
  return fmt::format("{} bytes", n);
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* p) {
  auto* x = static_cast<Exchange*>(p);
  std::size_t n = size * count;
  x->body_bytes += static_cast<curl_off_t>(n);
  if (x->clock != nullptr) {
    if (auto expired = x->clock->Check(x->headers_done, x->resp.StatusCode, x->body_bytes)) {
      x->failure = std::move(*expired);
      return 0;
    }
  }
  try {
    if (x->sink != nullptr && x->headers_done) {
      if (!x->sink_asked) AskSink(*x);
      if (x->streaming) {
        // The piece as libcurl holds it; the sink copies only what it keeps.
        auto st = x->sink->Write(std::string_view(data, n));
        if (st) return n;
        x->sink_error = std::move(st.error());
        return 0;
      }
    }
    if (std::size_t keep = BodyRoom(*x, n); keep < n) {
      x->resp.Body.append(data, keep);
      return 0;  // the bound ends the transfer
    }
    if (x->resp.Body.empty()) {
      curl_off_t length = -1;
      curl_easy_getinfo(x->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && length <= kMaxReserve && static_cast<std::size_t>(length) <= BodyBound(*x))
        x->resp.Body.reserve(static_cast<std::size_t>(length));
    }
    x->resp.Body.append(data, n);
  } catch (const std::bad_alloc&) {
    x->out_of_memory = true;
    return 0;
  }
  return n;
}

int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(p)->ctx->Cancelled() ? 1 : 0;
}

// "Post" for POST, as the exchange's failures name their method.
std::string OperationName(std::string_view method) {
  if (method.empty()) return std::string();
  return method.front() + base::ToLowerASCII(method.substr(1));
}

// Where an exchange goes and what it trusts there.
struct Route {
  const LoadedCATrust* trust = nullptr;        // null: the URL is not https
  std::string proxy;                           // empty: directly
  const LoadedCATrust* proxy_trust = nullptr;  // null: the proxy is not https
};

// "CA SSL_CERT_FILE /a.pem", and the proxy's when it differs.
std::string DescribeTrust(const Route& route) {
  std::string out;
  if (route.trust != nullptr) out = "CA " + DescribeCATrust(route.trust->Sources);
  if (route.proxy_trust != nullptr && route.proxy_trust != route.trust) {
    if (!out.empty()) out += ", ";
    out += "proxy CA " + DescribeCATrust(route.proxy_trust->Sources);
  }
  return out;
}

// Sets libcurl options one after another and keeps the first that libcurl
// refused: an option left unset would change the exchange unseen (a CA
// bundle refused leaves nothing trusted).
class CurlOptions {
 public:
  explicit CurlOptions(CURL* h) : h_(h) {}
  template <class T>
  void Set(CURLoption option, T value) {
    CURLcode rc = curl_easy_setopt(h_, option, value);
    if (rc == CURLE_OK || failure_) return;
    // As libcurl reports memory that it lacks for its own buffers.
    if (rc == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
    const curl_easyoption* known = curl_easy_option_by_id(option);
    failure_ = fmt::format("libcurl refused the option {}: {}",
                           known != nullptr ? known->name : std::to_string(option),
                           curl_easy_strerror(rc));
  }
  base::Status Result() const {
    if (failure_) return base::Fail(*failure_);
    return {};
  }

 private:
  CURL* h_;
  std::optional<std::string> failure_;
};

// Only what the trust names is consulted: libcurl's own built-in paths may
// not exist where the program runs, and a missing default bundle would fail
// a directory that is given alone. The bundle goes as the bytes that were
// checked, never as a path that libcurl would open again.
void SetTrust(CurlOptions& set, const LoadedCATrust* trust, bool proxy) {
  set.Set(proxy ? CURLOPT_PROXY_CAINFO : CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  const char* directory = nullptr;
  if (trust != nullptr) {
    if (trust->BundlePEM) {
      curl_blob blob{.data = const_cast<char*>(trust->BundlePEM->data()),
                     .len = trust->BundlePEM->size(),
                     .flags = CURL_BLOB_COPY};
      set.Set(proxy ? CURLOPT_PROXY_CAINFO_BLOB : CURLOPT_CAINFO_BLOB, &blob);
    }
    if (trust->Sources.Directory) directory = trust->Sources.Directory->Path.c_str();
  }
  set.Set(proxy ? CURLOPT_PROXY_CAPATH : CURLOPT_CAPATH, directory);
}

// The answer's header line that libcurl would not hold: it reads a line
// whole before handing it over, and fails past this bound as it fails when
// memory runs out.
std::string HeaderLineTooLong() {
  return fmt::format("a header line of the answer is longer than {}, the most that is read",
                     SizeText(CURL_MAX_HTTP_HEADER));
}

// The longest that the TLS handshake asked for after an http:// request
// waits for the server's first record.
constexpr std::chrono::milliseconds kTLSProbeTimeout{2000};

// The URL of a TLS handshake with the host and port of an http:// url.
std::optional<std::string> TLSProbeURL(const std::string& url) {
  CurlUrl u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string port = UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (curl_url_set(u.get(), CURLUPART_SCHEME, "https", 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string probe = UrlPart(u.get(), CURLUPART_URL);
  if (probe.empty()) return std::nullopt;
  return probe;
}

std::shared_ptr<const ProtocolMismatch> Mismatch(bool server_speaks_tls) {
  auto detail = std::make_shared<ProtocolMismatch>();
  detail->server_speaks_tls = server_speaks_tls;
  return detail;
}

// What is known of a transfer once it is over, read before the handle is
// reset.
struct Ended {
  CURLcode result = CURLE_OK;
  long status = 0;
  // The request went out whole: a later failure is the answer's.
  bool request_sent = false;
  // An https proxy's tunnel was open: a failed handshake was the server's.
  bool tunnel_open = false;
};

}  // namespace

struct Sender::Impl {
  explicit Impl(HTTPClient c) : client(std::move(c)) {
    internal::EnsureCurlInitialised();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (easy != nullptr && client.Sessions &&
        curl_easy_setopt(easy, CURLOPT_SHARE, internal::ShareHandle(*client.Sessions)) !=
            CURLE_OK) {
      // A handle that cannot share sessions still works alone.
      client.Sessions.reset();
    }
  }
  ~Impl() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  // One request and its answer, without following a redirect: a redirect
  // to follow comes back as its response with location set.
  base::Result<Response> SendOnce(const base::OperationContext& ctx, const Request& req,
                                  const std::string& op, ExchangeClock& clock,
                                  std::string& location, BodySink* sink);
  // Where the request goes and what it trusts there; fails, sending
  // nothing, when an https exchange could only fail verification.
  base::Result<Route> RouteFor(const Request& req);
  // Runs the exchange on the handle, which is reset once it is over.
  base::Result<Ended> RunExchange(const base::OperationContext& ctx, const Request& req,
                                  const Route& route, curl_slist* headers, http::Exchange& x);
  // The response or the failure that the ended exchange gives.
  base::Result<Response> Outcome(const base::OperationContext& ctx, const Request& req,
                                 const std::string& op, const Route& route, const Ended& ended,
                                 http::Exchange& x, std::string& location);
  // The answer when the sender ended the transfer itself on purpose: a
  // redirect to follow, a body not read or cut at its bound.
  std::optional<Response> EndedByTheSender(CURLcode result, const Request& req, http::Exchange& x,
                                           std::string& location);
  // The words of a failed transfer: the sender's own, else libcurl's.
  std::string FailureReason(CURLcode result, const Route& route, const http::Exchange& x) const;
  // The typed detail of a failure before any answer, when its result code
  // and what the wire showed tell its cause; null otherwise.
  std::shared_ptr<const base::ErrorDetail> FailureDetail(const base::OperationContext& ctx,
                                                         const Request& req, const Route& route,
                                                         const Ended& ended,
                                                         const ExchangeClock& clock);
  // Sets every option of one exchange; the handle was reset before.
  base::Status Configure(const Request& req, const Route& route, http::Exchange& x,
                         curl_slist* headers);
  // Runs the transfer until it ends, the context is cancelled, or a limit
  // of the exchange's clock is over.
  CURLcode Perform(const base::OperationContext& ctx, http::Exchange& x);
  // Whether the host and port of an http:// url answer a TLS handshake:
  // asked when the server gave no HTTP answer at all. Only the handshake
  // goes out, and it trusts no certificate, so it never completes.
  bool AnswersTLS(const base::OperationContext& ctx, const std::string& url,
                  const ExchangeClock& limit);
  // What the server's certificate (for_server) or an https proxy's is
  // verified with, read once for all the exchanges of this sender.
  base::Result<const LoadedCATrust*> Trust(bool for_server);

  HTTPClient client;
  // The configured bundle's, and the one of the variables or the system.
  std::optional<LoadedCATrust> configured_trust, found_trust;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  // Kept here rather than in the exchange: a connection kept for reuse
  // still points at it.
  internal::TLSObservation tls;
};

// The fields of the request as the exchange sends them; fails on a name or
// value that would end the header early.
base::Result<Slist> RequestHeaders(const Request& req) {
  Slist headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    // next is the same list when it had a head: let go of it before taking
    // it again, so that reset does not free it.
    static_cast<void>(headers.release());
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : req.Header.All()) {
    if (!ValidHeaderName(name)) return base::Fail("invalid header field name " + base::Quote(name));
    if (!ValidHeaderValue(value)) {
      return base::Fail("invalid header field value for " + base::Quote(name));
    }
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return base::Fail("out of memory");
  }
  // Only the request's own fields go out: no default Accept or form
  // Content-Type, and no waiting for "100 Continue".
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!req.Header.Has(name) && !add(std::string(name) + ":")) return base::Fail("out of memory");
  }
  return headers;
}

base::Status Sender::Impl::Configure(const Request& req, const Route& route, http::Exchange& x,
                                     curl_slist* headers) {
  CurlOptions set(easy);
  set.Set(CURLOPT_URL, req.URL.c_str());
  set.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  set.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed by Send, not by libcurl.
  set.Set(CURLOPT_FOLLOWLOCATION, 0L);
  set.Set(CURLOPT_NOSIGNAL, 1L);
  set.Set(CURLOPT_VERBOSE, 0L);
  set.Set(CURLOPT_ERRORBUFFER, errbuf);
  set.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set.Set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set.Set(CURLOPT_HEADERDATA, &x);
  set.Set(CURLOPT_WRITEFUNCTION, &OnBody);
  set.Set(CURLOPT_WRITEDATA, &x);
  set.Set(CURLOPT_BUFFERSIZE, static_cast<long>(client.BufferSize));
  set.Set(CURLOPT_NOPROGRESS, 0L);
  set.Set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set.Set(CURLOPT_XFERINFODATA, &x);
  // What is left of the exchange's limit; a progress stream's is kept by
  // Perform alone.
  set.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(x.clock->CurlTimeout().count()));
  set.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  set.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  set.Set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set.Set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  SetTrust(set, route.trust, false);
  SetTrust(set, route.proxy_trust, true);
  set.Set(CURLOPT_SSL_CTX_FUNCTION, &internal::ObserveTLS);
  set.Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&tls));
  // The proxy is chosen already; libcurl reads no variable of its own
  // (it would take ALL_PROXY, and ignore HTTP_PROXY in upper case).
  set.Set(CURLOPT_PROXY, route.proxy.c_str());
  set.Set(CURLOPT_NOPROXY, "");
  set.Set(CURLOPT_HTTPHEADER, headers);
  if (!client.UserAgent.empty()) set.Set(CURLOPT_USERAGENT, client.UserAgent.c_str());

  if (req.Method == "GET" && !req.Body) {
    set.Set(CURLOPT_HTTPGET, 1L);
  } else if (req.Method == "HEAD") {
    set.Set(CURLOPT_NOBODY, 1L);
  } else {
    if (req.Body || req.Method == "POST") {
      curl_off_t size = req.Body ? static_cast<curl_off_t>(req.Body->size()) : 0;
      set.Set(CURLOPT_POST, 1L);
      set.Set(CURLOPT_POSTFIELDSIZE_LARGE, size);
      set.Set(CURLOPT_POSTFIELDS, req.Body ? req.Body->c_str() : "");
    }
    if (req.Method != "POST") set.Set(CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  }
  return set.Result();
}

CURLcode Sender::Impl::Perform(const base::OperationContext& ctx, http::Exchange& x) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  {
    std::stop_callback wake(ctx.Token(), [m = multi] { curl_multi_wakeup(m); });
    int running = 1;
    while (!ctx.Cancelled()) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      bool done = false;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
          result = m->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      if (auto expired = x.clock->Check(x.headers_done, x.resp.StatusCode, x.body_bytes)) {
        x.failure = std::move(*expired);
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      if (curl_multi_poll(multi, nullptr, 0, x.clock->WaitMillis(), nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

Sender::Sender(HTTPClient client) : impl_(std::make_unique<Impl>(std::move(client))) {}
Sender::~Sender() = default;
Sender::Sender(Sender&&) noexcept = default;
Sender& Sender::operator=(Sender&&) noexcept = default;

base::Result<Response> Sender::Send(const base::OperationContext& ctx, const Request& request,
                                    BodySink* sink) {
  // Failures of the exchange read like `Post "https://host/path": reason`.
  const std::string op = OperationName(request.Method) + " " + base::Quote(RedactURL(request.URL));
  auto fail = [&](std::string_view reason) { return base::Fail(op + ": " + std::string(reason)); };
  if (auto err = ctx.Err()) return base::Fail(base::Wrap(op, *err));
  if (impl_->easy == nullptr || impl_->multi == nullptr) return fail("out of memory");

  // One limit for the request and every redirect that it follows.
  ExchangeClock clock(impl_->client.Timeout, request.Limits.ProgressStream,
                      impl_->client.ProgressStreamTimeout);
  const Request* req = &request;
  std::optional<Request> redirected;
  for (int followed = 0;; ++followed) {
    if (followed > 0) clock.NextRequest();
    std::string location;
    auto resp = impl_->SendOnce(ctx, *req, op, clock, location, sink);
    if (!resp || location.empty()) return resp;
    if (followed == kMaxRedirects) {
      return base::Fail(
          base::Error::WithDetail(op + ": " + fmt::format("stopped after {} redirects", followed),
                                  std::make_shared<TooManyRedirects>()));
    }
    auto target = ResolveReference(req->URL, location);
    if (!target) return fail(target.error().Text());
    // Every request carries a secret (the password, the bearer token, the
    // tokens inside a new App): none follows a redirect to another origin.
    if (!SameOrigin(request.URL, *target)) {
      return fail("redirect to " + base::Quote(RedactURL(*target)) +
                  " refused: it leads to another scheme, host or port");
    }
    redirected = RedirectedRequest(*req, resp->StatusCode, std::move(*target));
    req = &*redirected;
  }
}

base::Result<Response> Sender::Impl::SendOnce(const base::OperationContext& ctx, const Request& req,
                                              const std::string& op, ExchangeClock& clock,
                                              std::string& location, BodySink* sink) {
  auto fail = [&](const base::Error& err) { return base::Fail(op + ": " + err.Text()); };
  auto headers = RequestHeaders(req);
  if (!headers) return fail(headers.error());
  auto route = RouteFor(req);
  if (!route) return fail(route.error());
  http::Exchange x{.ctx = &ctx, .easy = easy, .limits = &req.Limits, .clock = &clock, .sink = sink};
  auto ended = RunExchange(ctx, req, *route, headers->get(), x);
  if (!ended) return fail(ended.error());
  return Outcome(ctx, req, op, *route, *ended, x, location);
}

base::Result<Route> Sender::Impl::RouteFor(const Request& req) {
  // Without any CA certificate, or with one that cannot be read, an https
  // exchange could only fail verification: say what to fix, and send
  // nothing.
  Route route;
  if (base::HasPrefixFoldASCII(req.URL, "https://")) {
    auto trust = Trust(true);
    if (!trust) return base::Fail(trust.error());
    route.trust = *trust;
  }
  auto proxy = ProxyForURL(ProxyEnvironmentFromOS(), req.URL);
  if (!proxy) return base::Fail(proxy.error());
  route.proxy = std::move(*proxy);
  if (base::HasPrefixFoldASCII(route.proxy, "https://")) {
    auto trust = Trust(false);
    if (!trust) return base::Fail(trust.error());
    route.proxy_trust = *trust;
  }
  return route;
}

base::Result<Ended> Sender::Impl::RunExchange(const base::OperationContext& ctx, const Request& req,
                                              const Route& route, curl_slist* headers,
                                              http::Exchange& x) {
  curl_easy_reset(easy);
  errbuf[0] = '\0';
  tls = internal::TLSObservation{};
  if (auto st = Configure(req, route, x, headers); !st) {
    curl_easy_reset(easy);
    return base::Fail(st.error());
  }
  Ended ended{.result = Perform(ctx, x)};
  // A final response without body bytes is offered to the sink as well.
  if (x.sink != nullptr && x.headers_done && !x.sink_asked) {
    try {
      AskSink(x);
    } catch (const std::bad_alloc&) {
      x.out_of_memory = true;
    }
  }
  long request_size = 0, connect_code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &ended.status);
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  ended.request_sent = request_size > 0;
  ended.tunnel_open = connect_code / 100 == 2;
  // Nothing may point into this exchange once it is over.
  curl_easy_reset(easy);
  return ended;
}

base::Result<Response> Sender::Impl::Outcome(const base::OperationContext& ctx, const Request& req,
                                             const std::string& op, const Route& route,
                                             const Ended& ended, http::Exchange& x,
                                             std::string& location) {
  const CURLcode result = ended.result;
  if (auto answer = EndedByTheSender(result, req, x, location)) return std::move(*answer);
  if (result == CURLE_OUT_OF_MEMORY && ended.request_sent && x.failure.empty()) {
    x.failure = HeaderLineTooLong();
  } else if (x.out_of_memory || result == CURLE_OUT_OF_MEMORY) {
    // Not the exchange's fault, and no retry would help: the entry reports
    // it. libcurl also says so of a request too large for its buffers.
    throw std::bad_alloc();
  }
  if (result == CURLE_OK) {
    if (ended.status <= 0) return base::Fail(op + ": no response");
    x.resp.StatusCode = static_cast<int>(ended.status);
    return std::move(x.resp);
  }
  bool cancelled = ctx.Cancelled() && (result == CURLE_ABORTED_BY_CALLBACK);
  std::string reason = FailureReason(result, route, x);
  if (x.headers_done) {
    if (x.sink_error) {
      x.resp.BodyError = std::move(x.sink_error);
    } else {
      x.resp.BodyError = cancelled ? *ctx.Err() : base::Error(reason);
    }
    return std::move(x.resp);
  }
  if (cancelled) return base::Fail(base::Wrap(op, *ctx.Err()));
  if (auto detail = FailureDetail(ctx, req, route, ended, *x.clock)) {
    return base::Fail(base::Error::WithDetail(op + ": " + reason, std::move(detail)));
  }
  return base::Fail(op + ": " + reason);
}

std::optional<Response> Sender::Impl::EndedByTheSender(CURLcode result, const Request& req,
                                                       http::Exchange& x, std::string& location) {
  if (!x.location.empty() && result == CURLE_WRITE_ERROR) {
    location = std::move(x.location);
    return std::move(x.resp);
  }
  if (x.body_unread && result == CURLE_WRITE_ERROR) return std::move(x.resp);
  // An error answer's text is enough up to its bound; a whole answer past
  // its bound is of no use at all.
  if (x.body_cut && result == CURLE_WRITE_ERROR) {
    x.resp.Body += fmt::format("... (cut at {} bytes)", x.resp.Body.size());
    return std::move(x.resp);
  }
  if (x.body_too_large) {
    x.resp.Body = std::string();
    x.failure = "response body is larger than " + SizeText(req.Limits.MaxBody);
  }
  return std::nullopt;
}

std::string Sender::Impl::FailureReason(CURLcode result, const Route& route,
                                        const http::Exchange& x) const {
  std::string reason;
  if (!x.failure.empty()) {
    reason = x.failure;
  } else if (result == CURLE_OPERATION_TIMEDOUT && x.clock->Redirected()) {
    // libcurl counts from the start of its own request, the last of several.
    reason = x.clock->TimedOut();
  } else if (errbuf[0] != '\0') {
    reason = base::TrimRight(errbuf, "\n ");
  } else {
    reason = curl_easy_strerror(result);
  }
  // libcurl's words for a bundle that it could not take do not say which.
  if (result == CURLE_SSL_CACERT_BADFILE) reason += " (" + DescribeTrust(route) + ")";
  return reason;
}

std::shared_ptr<const base::ErrorDetail> Sender::Impl::FailureDetail(
    const base::OperationContext& ctx, const Request& req, const Route& route, const Ended& ended,
    const ExchangeClock& clock) {
  const bool https = route.trust != nullptr;
  // Through an https proxy whose tunnel never opened, the failed handshake
  // was the proxy's.
  const bool server_seen = route.proxy_trust == nullptr || ended.tunnel_open;
  if (ended.result == CURLE_PEER_FAILED_VERIFICATION) {
    auto detail = std::make_shared<CertificateNotVerified>();
    // A chain that verified leaves the name as the one thing refused.
    if (https && server_seen && tls.leaf_seen && tls.chain_verified) {
      detail->name_mismatch = true;
      detail->names = tls.names;
    }
    return detail;
  }
  if (ended.result == CURLE_SSL_CONNECT_ERROR && https && server_seen && tls.record_seen &&
      !tls.record_is_tls) {
    return Mismatch(false);
  }
  const bool no_http_answer = ended.result == CURLE_GOT_NOTHING ||
                              ended.result == CURLE_UNSUPPORTED_PROTOCOL ||
                              ended.result == CURLE_WEIRD_SERVER_REPLY;
  if (no_http_answer && !https && route.proxy.empty() && ended.request_sent &&
      AnswersTLS(ctx, req.URL, clock)) {
    return Mismatch(true);
  }
  return nullptr;
}

bool Sender::Impl::AnswersTLS(const base::OperationContext& ctx, const std::string& url,
                              const ExchangeClock& limit) {
  auto probe = TLSProbeURL(url);
  if (!probe) return false;
  // A server of another protocol may wait in silence for the rest of what
  // it takes for a request: the probe gives up long before the exchange's
  // limit, and never goes past it.
  auto timeout = kTLSProbeTimeout;
  if (auto left = limit.CurlTimeout(); left > std::chrono::milliseconds::zero()) {
    timeout = std::min(timeout, left);
  }
  ExchangeClock clock(timeout, false, std::chrono::nanoseconds::zero());
  http::Exchange x{.ctx = &ctx, .easy = easy, .clock = &clock};
  curl_easy_reset(easy);
  tls = internal::TLSObservation{};
  CurlOptions set(easy);
  set.Set(CURLOPT_URL, probe->c_str());
  set.Set(CURLOPT_PROTOCOLS_STR, "https");
  set.Set(CURLOPT_CONNECT_ONLY, 1L);
  set.Set(CURLOPT_FORBID_REUSE, 1L);
  set.Set(CURLOPT_NOSIGNAL, 1L);
  set.Set(CURLOPT_NOPROGRESS, 0L);
  set.Set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set.Set(CURLOPT_XFERINFODATA, &x);
  set.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(clock.CurlTimeout().count()));
  set.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  set.Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set.Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set.Set(CURLOPT_SSL_CTX_FUNCTION, &internal::ObserveTLS);
  set.Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&tls));
  set.Set(CURLOPT_PROXY, "");
  bool answered = false;
  if (set.Result()) {
    static_cast<void>(Perform(ctx, x));
    answered = tls.record_seen && tls.record_is_tls;
  }
  curl_easy_reset(easy);
  return answered;
}

base::Result<const LoadedCATrust*> Sender::Impl::Trust(bool for_server) {
  const bool configured = for_server && client.CACertFile;
  auto& cache = configured ? configured_trust : found_trust;
  if (!cache) {
    auto loaded = LoadCATrust(client.SystemCAs, configured ? client.CACertFile : nullptr);
    if (!loaded) return base::Fail(loaded.error());
    cache = std::move(*loaded);
  }
  return &*cache;
}

base::Result<Response> Do(const base::OperationContext& ctx, const HTTPClient& client,
                          const Request& request, BodySink* sink) {
  Sender sender(client);
  return sender.Send(ctx, request, sink);
}

}  // namespace http
