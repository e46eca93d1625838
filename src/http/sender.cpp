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
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/session_cache.h"
#include "http/trust.h"

namespace http {
namespace {

// A body larger than this is not reserved up front from its announced length.
constexpr curl_off_t kMaxReserve = 256 * 1024 * 1024;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// "15 minutes", "2 seconds" or "300 milliseconds".
std::string DurationText(std::chrono::nanoseconds d) {
  using std::chrono::duration_cast;
  auto plural = [](long long n, std::string_view unit) {
    return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
  };
  auto ms = duration_cast<std::chrono::milliseconds>(d);
  if (ms % std::chrono::minutes(1) == ms.zero() && ms.count() > 0) {
    return plural(duration_cast<std::chrono::minutes>(ms).count(), "minute");
  }
  if (ms % std::chrono::seconds(1) == ms.zero() && ms.count() > 0) {
    return plural(duration_cast<std::chrono::seconds>(ms).count(), "second");
  }
  return plural(ms.count(), "millisecond");
}

// The time limits of one exchange, checked between rounds of the transfer
// and on every piece of the body: in one round libcurl may read and hand
// over many pieces, and it checks its own limit only between rounds, so a
// body that streams without pause would outlast the limit by as long as
// such a round takes to decode.
//
// The client's limit bounds the whole exchange; libcurl holds it up to the
// headers. A progress stream (with a status below 400) is bounded up to its
// headers, then by each silence and by its own limit on the whole stream.
class ExchangeClock {
 public:
  using Clock = std::chrono::steady_clock;
  ExchangeClock(std::chrono::nanoseconds limit, bool progress_stream,
                std::chrono::nanoseconds stream_limit)
      : limit_(limit),
        stream_limit_(stream_limit),
        progress_(progress_stream),
        start_(Clock::now()),
        last_(start_),
        deadline_(Clock::time_point::max()) {}

  // The failure once a limit is over, given the state of the transfer.
  std::optional<std::string> Check(bool headers_done, int status, curl_off_t body_bytes) {
    auto now = Clock::now();
    if (headers_done && !headers_) {
      headers_ = true;
      last_ = now;
    }
    if (body_bytes != bytes_) {
      bytes_ = body_bytes;
      last_ = now;
    }
    const bool limited = limit_ > std::chrono::nanoseconds::zero();
    const bool streaming = progress_ && headers_ && status < 400;
    auto whole = Clock::time_point::max(), silence = whole, stream = whole;
    if (limited && !streaming && (progress_ || headers_)) whole = start_ + limit_;
    if (limited && streaming) silence = last_ + limit_;
    if (streaming && stream_limit_ > std::chrono::nanoseconds::zero()) {
      stream = start_ + stream_limit_;
    }
    deadline_ = std::min({whole, silence, stream});
    if (now < deadline_) return std::nullopt;
    auto ms = [](auto d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    if (now >= whole) {
      return fmt::format("Operation timed out after {} milliseconds with {} bytes received",
                         ms(now - start_), bytes_);
    }
    if (now >= stream) {
      return fmt::format(
          "Operation timed out: the progress stream went on for more than {} ({} bytes received)",
          DurationText(stream_limit_), bytes_);
    }
    return fmt::format(
        "Operation timed out: no data received for {} milliseconds ({} bytes received)",
        ms(now - last_), bytes_);
  }
  // How long the transfer may wait before the next check.
  int WaitMillis() const {
    if (deadline_ == Clock::time_point::max()) return 1000;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 1000));
  }

 private:
  std::chrono::nanoseconds limit_, stream_limit_;
  bool progress_;
  Clock::time_point start_, last_, deadline_;
  bool headers_ = false;
  curl_off_t bytes_ = 0;
};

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
  std::optional<ExchangeClock> clock;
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
  if (x->clock) {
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

long TimeoutMillis(std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return ms > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max()
                                               : static_cast<long>(ms);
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

// Only what the trust names is consulted: libcurl's own built-in paths may
// not exist where the program runs, and a missing default bundle would fail
// a directory that is given alone. The bundle goes as the bytes that were
// checked, never as a path that libcurl would open again.
void SetTrust(CURL* h, const LoadedCATrust* trust, bool proxy) {
  curl_easy_setopt(h, proxy ? CURLOPT_PROXY_CAINFO : CURLOPT_CAINFO, nullptr);
  const char* directory = nullptr;
  if (trust != nullptr) {
    if (trust->BundlePEM) {
      curl_blob blob{.data = const_cast<char*>(trust->BundlePEM->data()),
                     .len = trust->BundlePEM->size(),
                     .flags = CURL_BLOB_COPY};
      curl_easy_setopt(h, proxy ? CURLOPT_PROXY_CAINFO_BLOB : CURLOPT_CAINFO_BLOB, &blob);
    }
    if (trust->Sources.Directory) directory = trust->Sources.Directory->Path.c_str();
  }
  curl_easy_setopt(h, proxy ? CURLOPT_PROXY_CAPATH : CURLOPT_CAPATH, directory);
}

}  // namespace

struct Sender::Impl {
  explicit Impl(HTTPClient c) : client(std::move(c)) {
    internal::EnsureCurlInitialised();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (easy != nullptr && client.Sessions) {
      curl_easy_setopt(easy, CURLOPT_SHARE, internal::ShareHandle(*client.Sessions));
    }
  }
  ~Impl() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  // Sets every option of one exchange; the handle was reset before.
  void Configure(const Request& req, const Route& route, Exchange& x, curl_slist* headers);
  // Runs the transfer until it ends, the context is cancelled, or a
  // progress stream's time limit is over.
  CURLcode Perform(const base::OperationContext& ctx, const ExchangeLimits& limits, Exchange& x);
  // One request and its answer, without following a redirect: a redirect
  // to follow comes back as its response with location set.
  base::Result<Response> SendOnce(const base::OperationContext& ctx, const Request& req,
                                  const std::string& op, std::string& location, BodySink* sink);
  // What the server's certificate (for_server) or an https proxy's is
  // verified with, read once for all the exchanges of this sender.
  base::Result<const LoadedCATrust*> Trust(bool for_server);

  HTTPClient client;
  // The configured bundle's, and the one of the variables or the system.
  std::optional<LoadedCATrust> configured_trust, found_trust;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
};

void Sender::Impl::Configure(const Request& req, const Route& route, Exchange& x,
                             curl_slist* headers) {
  CURL* h = easy;
  curl_easy_setopt(h, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed by Send, not by libcurl.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(client.BufferSize));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  // A progress stream's limit is kept by Perform.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   req.Limits.ProgressStream ? 0L : TimeoutMillis(client.Timeout));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  SetTrust(h, route.trust, false);
  SetTrust(h, route.proxy_trust, true);
  // The proxy is chosen already; libcurl reads no variable of its own
  // (it would take ALL_PROXY, and ignore HTTP_PROXY in upper case).
  curl_easy_setopt(h, CURLOPT_PROXY, route.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (!client.UserAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, client.UserAgent.c_str());

  if (req.Method == "GET" && !req.Body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.Method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (req.Body || req.Method == "POST") {
      curl_off_t size = req.Body ? static_cast<curl_off_t>(req.Body->size()) : 0;
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.Body ? req.Body->c_str() : "");
    }
    if (req.Method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  }
}

CURLcode Sender::Impl::Perform(const base::OperationContext& ctx, const ExchangeLimits& limits,
                               Exchange& x) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  x.clock.emplace(client.Timeout, limits.ProgressStream, client.ProgressStreamTimeout);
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

  const Request* req = &request;
  std::optional<Request> redirected;
  for (int followed = 0;; ++followed) {
    std::string location;
    auto resp = impl_->SendOnce(ctx, *req, op, location, sink);
    if (!resp || location.empty()) return resp;
    if (followed == kMaxRedirects) return fail(fmt::format("stopped after {} redirects", followed));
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
                                              const std::string& op, std::string& location,
                                              BodySink* sink) {
  auto fail = [&](std::string_view reason) { return base::Fail(op + ": " + std::string(reason)); };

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
    if (!ValidHeaderName(name)) return fail("invalid header field name " + base::Quote(name));
    if (!ValidHeaderValue(value))
      return fail("invalid header field value for " + base::Quote(name));
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
  }
  // Only the request's own fields go out: no default Accept or form
  // Content-Type, and no waiting for "100 Continue".
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!req.Header.Has(name) && !add(std::string(name) + ":")) return fail("out of memory");
  }

  // Without any CA certificate, or with one that cannot be read, an https
  // exchange could only fail verification: say what to fix, and send
  // nothing.
  Route route;
  if (base::HasPrefixFoldASCII(req.URL, "https://")) {
    auto trust = Trust(true);
    if (!trust) return fail(trust.error().Text());
    route.trust = *trust;
  }
  auto proxy = ProxyForURL(ProxyEnvironmentFromOS(), req.URL);
  if (!proxy) return fail(proxy.error().Text());
  route.proxy = std::move(*proxy);
  if (base::HasPrefixFoldASCII(route.proxy, "https://")) {
    auto trust = Trust(false);
    if (!trust) return fail(trust.error().Text());
    route.proxy_trust = *trust;
  }

  CURL* h = easy;
  curl_easy_reset(h);
  errbuf[0] = '\0';
  Exchange x{.ctx = &ctx, .easy = h, .sink = sink};
  x.limits = &req.Limits;
  Configure(req, route, x, headers.get());
  CURLcode result = Perform(ctx, req.Limits, x);
  // A final response without body bytes is offered to the sink as well.
  if (x.sink != nullptr && x.headers_done && !x.sink_asked) {
    try {
      AskSink(x);
    } catch (const std::bad_alloc&) {
      x.out_of_memory = true;
    }
  }
  if (!x.location.empty() && result == CURLE_WRITE_ERROR) {
    curl_easy_reset(h);
    location = std::move(x.location);
    return std::move(x.resp);
  }
  if (x.body_unread && result == CURLE_WRITE_ERROR) {
    curl_easy_reset(h);
    return std::move(x.resp);
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  // Nothing may point into this exchange once it is over.
  curl_easy_reset(h);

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

  // Not the exchange's fault, and no retry would help: the entry reports it.
  // libcurl also says so of a request too large for its buffers.
  if (x.out_of_memory || result == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (result == CURLE_OK) {
    if (code <= 0) return fail("no response");
    x.resp.StatusCode = static_cast<int>(code);
    return std::move(x.resp);
  }
  bool cancelled = ctx.Cancelled() && (result == CURLE_ABORTED_BY_CALLBACK);
  std::string reason;
  if (!x.failure.empty()) {
    reason = x.failure;
  } else if (errbuf[0] != '\0') {
    reason = base::TrimRight(errbuf, "\n ");
  } else {
    reason = curl_easy_strerror(result);
  }
  // libcurl's words for a bundle that it could not take do not say which.
  if (result == CURLE_SSL_CACERT_BADFILE) reason += " (" + DescribeTrust(route) + ")";
  if (x.headers_done) {
    if (x.sink_error) {
      x.resp.BodyError = std::move(x.sink_error);
    } else {
      x.resp.BodyError = cancelled ? *ctx.Err() : base::Error(reason);
    }
    return std::move(x.resp);
  }
  if (cancelled) return base::Fail(base::Wrap(op, *ctx.Err()));
  if (result == CURLE_PEER_FAILED_VERIFICATION) {
    return base::Fail(
        base::Error::WithDetail(op + ": " + reason, std::make_shared<CertificateNotVerified>()));
  }
  return fail(reason);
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
