// Repository URLs are parsed as RFC 3986 references with uriparser; only
// the forms organisation, owner/repository and enterprises/name pass.
#include "workload/scope.h"

#include <uriparser/Uri.h>

#include <string>
#include <vector>

#include "base/quote.h"

namespace workload {
namespace {

struct ParsedURL {
  std::string scheme;
  std::string host;  // host as written, with a port if there is one
  std::string path;  // percent-decoded
};

std::string Range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

base::Result<ParsedURL> Parse(const std::string& text) {
  UriUriA uri;
  const char* error_pos = nullptr;
  const char* end = text.data() + text.size();
  if (uriParseSingleUriExA(&uri, text.data(), end, &error_pos) != URI_SUCCESS) {
    std::size_t at = error_pos ? static_cast<std::size_t>(error_pos - text.data()) : 0;
    return base::Fail("parse " + base::Quote(text) + ": malformed URL at byte " +
                      std::to_string(at));
  }
  ParsedURL parsed;
  parsed.scheme = Range(uri.scheme);
  for (char& c : parsed.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const char* path_start = nullptr;
  if (uri.hostText.first != nullptr) {
    bool bracketed = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
    const char* host_start = uri.hostText.first - (bracketed ? 1 : 0);
    const char* host_end = uri.hostText.afterLast + (bracketed ? 1 : 0);
    if (uri.portText.first != nullptr) host_end = uri.portText.afterLast;
    // An empty registered name still leaves hostText pointing into the text.
    if (uri.hostText.first != uri.hostText.afterLast || bracketed) {
      parsed.host.assign(host_start, host_end);
    }
    path_start = host_end;
  } else if (uri.pathHead != nullptr) {
    path_start = uri.pathHead->text.first - (uri.absolutePath ? 1 : 0);
  }
  const char* path_end = end;
  if (uri.query.first != nullptr) {
    path_end = uri.query.first - 1;
  } else if (uri.fragment.first != nullptr) {
    path_end = uri.fragment.first - 1;
  }
  if (path_start != nullptr && path_start < path_end)
    parsed.path = PercentDecode({path_start, path_end});
  uriFreeUriMembersA(&uri);
  return parsed;
}

std::vector<std::string> SplitPath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> segments;
  for (;;) {
    auto slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace

base::Result<GitHubScopeDetails> ExtractGitHubScopeDetails(std::string_view gitRepoURL) {
  if (gitRepoURL.empty()) return base::Fail("no gitRepoURL supplied");
  std::string text(gitRepoURL);
  auto parsed = Parse(text);
  if (!parsed) return base::Fail(base::Wrap("invalid URL", parsed.error()));
  if (parsed->scheme.empty() || parsed->host.empty()) return base::Fail("invalid URL: " + text);

  GitHubScopeDetails details;
  details.ServerURL = parsed->scheme + "://" + parsed->host;
  auto segments = SplitPath(parsed->path);
  if (segments.size() == 1) {
    details.Owner = segments[0];
  } else if (segments.size() == 2 && segments[0] == "enterprises") {
    details.Enterprise = segments[1];
  } else if (segments.size() == 2) {
    details.Owner = segments[0];
    details.Repository = segments[1];
  } else {
    return base::Fail("URL does not match the expected patterns");
  }
  return details;
}

}  // namespace workload
