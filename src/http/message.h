// The request and response values that the transport passes around: a
// header list, a request with its body, and a response read whole.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace http {

// Header fields in the order they were added; names compare without regard
// to letter case.
class Headers {
 public:
  // Replaces every field of that name by one field holding value.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // The first value of name.
  std::optional<std::string_view> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The bounds on an answer's body that a request gets unless it sets its own.
inline constexpr std::size_t kMaxRecordAnswer = 64 << 20;
inline constexpr std::size_t kMaxErrorAnswer = 64 << 10;

// What one exchange may take beyond the client's settings.
struct ExchangeLimits {
  // A progress stream: the client's time limit bounds connecting, sending
  // and the answer's headers; after them a body below 400 may run as long
  // as bytes keep coming, and only that long a silence ends it, or the
  // client's limit on a whole progress stream. An error answer (400 or
  // more) keeps the client's time limit for the whole exchange.
  bool ProgressStream = false;
  // True for the statuses whose body the caller does not read: such an
  // answer ends the exchange as soon as its status and headers are in,
  // with an empty Body, however long its body would take. Null reads the
  // body of every answer.
  std::function<bool(int status)> BodyUnread;
  // The most bytes of a body kept whole (status below 400); a longer one
  // ends the exchange and fails its read, kept no further.
  std::size_t MaxBody = kMaxRecordAnswer;
  // The most bytes of an error answer's body (status 400 or more) kept for
  // its error text; a longer one is cut there and marked as cut.
  std::size_t MaxErrorBody = kMaxErrorAnswer;
};

struct Request {
  std::string Method;
  std::string URL;
  Headers Header;
  // Sent unchanged on every attempt; none sends no body.
  std::optional<std::string> Body;
  ExchangeLimits Limits;
};

// A request for method and url; fails when the method is not an HTTP token
// or the URL does not parse.
base::Result<Request> NewRequest(std::string_view method, std::string_view url,
                                 std::optional<std::string> body = std::nullopt);

// A response whose status line and headers arrived. The body is read while
// the exchange runs, whole into Body unless a BodySink took it; a failure
// after the headers (the connection cut, the time limit, a cancel, the
// sink's error) is kept in BodyError with whatever had arrived.
struct Response {
  int StatusCode = 0;
  Headers Header;
  std::string Body;
  std::optional<base::Error> BodyError;

  // The whole body, or the failure that cut it short.
  base::Result<std::string_view> ReadBody() const;
};

// Takes a response body while it arrives, in place of Response::Body. The
// sender asks Begin for every response it ends with (every attempt of a
// retried request asks again), then hands over the body of a response that
// Begin took, piece by piece, in the order it arrived.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // head holds the status and the headers, no body. True takes the body;
  // false keeps it in Response::Body. Whatever an earlier body handed over
  // is void from here on.
  virtual bool Begin(const Response& head) = 0;
  // The next bytes of the body, valid during the call only. An error ends
  // the exchange and becomes the response's BodyError.
  virtual base::Status Write(std::string_view bytes) = 0;
};

// url, taken as a proxy, base or request URL, with its user information
// masked: the password after the user name and its ':', or the whole of
// one without ':' (a token). A password may hold an unencoded '/', '?',
// '#' or space, where a URL reader ends the authority and would leave the
// rest of the password in the path, so the user information runs to the
// text's last '@'. A text without "scheme://" is read from its start, as a
// proxy value "user:password@host:port" is.
std::string RedactURL(std::string_view url);

struct URLParts {
  std::string Scheme;  // "http" or "https", in lower case
  std::string Host;    // without the brackets of an IPv6 address
};

// The scheme and host of an absolute http or https URL with a host, as
// libcurl reads it; fails, saying what is missing, for anything else.
base::Result<URLParts> ParseURL(std::string_view url);

// localhost (or a name under .localhost), 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string_view host);

}  // namespace http
