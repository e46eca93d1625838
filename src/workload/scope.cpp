// Repository URLs are read as Go's net/url reads them; only the forms
// organisation, owner/repository and enterprises/name pass.
#include "workload/scope.h"

#include <string>
#include <vector>

#include "base/ascii.h"
#include "workload/url.h"

namespace workload {
namespace {

// Outer slashes are dropped first, so "/org/repo/" gives {"org", "repo"}. Inner empty segments are
// kept: "org//repo" gives three, which the caller refuses.
std::vector<std::string> SplitPath(std::string_view path) {
  path = base::Trim(path, "/");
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

base::Result<GitHubScopeDetails> ExtractGitHubScopeDetails(std::string_view git_repo_url) {
  if (git_repo_url.empty()) return base::Fail("no gitRepoURL supplied");
  auto parsed = ParseURL(git_repo_url);
  if (!parsed) return base::Fail(base::Wrap("invalid URL", parsed.error()));
  // An empty host also covers "https:///org" and "file:///etc".
  if (parsed->scheme.empty() || parsed->host.empty()) {
    return base::Fail("invalid URL: " + std::string(git_repo_url));
  }

  GitHubScopeDetails details;
  details.ServerURL = parsed->scheme + "://" + parsed->host;
  auto segments = SplitPath(parsed->path);
  if (segments.size() == 1) {
    details.Owner = segments[0];
  } else if (segments.size() == 2 && segments[0] == "enterprises") {
    // This case has to be tested before the general pair, or "enterprises/acme" would be read as
    // owner "enterprises" with repository "acme".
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
