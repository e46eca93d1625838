// The GitHub scope (server, owner, repository, enterprise) read from a
// repository URL, and the texts of the URLs it refuses.
#include "workload/scope.h"

#include <gtest/gtest.h>

#include "testing/status_matchers.h"

namespace workload {
namespace {

TEST(ExtractGitHubScopeDetails, AcceptedForms) {
  struct Case {
    std::string url, server, repository, owner, enterprise;
  } cases[] = {
      {.url = "https://github.com/my-org", .server = "https://github.com", .owner = "my-org"},
      {.url = "https://github.com/owner/repo",
       .server = "https://github.com",
       .repository = "repo",
       .owner = "owner"},
      {.url = "https://github.com/owner/repo///",
       .server = "https://github.com",
       .repository = "repo",
       .owner = "owner"},
      {.url = "https://github.com//owner/repo/",
       .server = "https://github.com",
       .repository = "repo",
       .owner = "owner"},
      {.url = "https://github.com/enterprises/acme",
       .server = "https://github.com",
       .enterprise = "acme"},
      {.url = "https://github.com/Enterprises/acme",
       .server = "https://github.com",
       .repository = "acme",
       .owner = "Enterprises"},
      {.url = "https://github.com/enterprises",
       .server = "https://github.com",
       .owner = "enterprises"},
      {.url = "https://github.com", .server = "https://github.com"},
      {.url = "https://github.com/", .server = "https://github.com"},
      {.url = "https://ghe.example.com:8443/org/repo",
       .server = "https://ghe.example.com:8443",
       .repository = "repo",
       .owner = "org"},
      {.url = "HTTPS://GitHub.com/org", .server = "https://GitHub.com", .owner = "org"},
      {.url = "https://user:secret@github.com/org/repo",
       .server = "https://github.com",
       .repository = "repo",
       .owner = "org"},
      {.url = "https://github.com/org/repo?tab=1#top",
       .server = "https://github.com",
       .repository = "repo",
       .owner = "org"},
      {.url = "https://github.com/my%20org", .server = "https://github.com", .owner = "my org"},
      {.url = "http://[::1]:3000/org", .server = "http://[::1]:3000", .owner = "org"},
      // Hosts that Go reads as written: an underscore, non-ASCII letters.
      {.url = "https://ghe_corp.example/acme",
       .server = "https://ghe_corp.example",
       .owner = "acme"},
      {.url = "https://gitea.exämple.de/acme",
       .server = "https://gitea.exämple.de",
       .owner = "acme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = ExtractGitHubScopeDetails(c.url);
    ASSERT_OK(got);
    EXPECT_EQ(got->ServerURL, c.server);
    EXPECT_EQ(got->Repository, c.repository);
    EXPECT_EQ(got->Owner, c.owner);
    EXPECT_EQ(got->Enterprise, c.enterprise);
  }
}

TEST(ExtractGitHubScopeDetails, Rejections) {
  struct Case {
    std::string url, text;
  } cases[] = {
      {"", "no gitRepoURL supplied"},
      {"github.com/org/repo", "invalid URL: github.com/org/repo"},
      {"https:///org/repo", "invalid URL: https:///org/repo"},
      {"mailto:someone", "invalid URL: mailto:someone"},
      {"https://github.com/a/b/c", "URL does not match the expected patterns"},
      {"https://github.com/enterprises/acme/x", "URL does not match the expected patterns"},
      {"https://github.com/owner//repo", "URL does not match the expected patterns"},
      // An empty host, with or without a path, query or port-less authority.
      {"https:///org", "invalid URL: https:///org"},
      {"https://", "invalid URL: https://"},
      {"https://?q", "invalid URL: https://?q"},
      {"file:///etc", "invalid URL: file:///etc"},
      {"x:///", "invalid URL: x:///"},
      {"https://user@/org", "invalid URL: https://user@/org"},
      // What the URL reader refuses, in its own words.
      {"https://git hub.com/org",
       R"(invalid URL: parse "https://git hub.com/org": invalid character " " in host name)"},
      {"https://github.com/my%zzorg",
       R"(invalid URL: parse "https://github.com/my%zzorg": invalid URL escape "%zz")"},
      {"https://github.com:x/org",
       R"(invalid URL: parse "https://github.com:x/org": invalid port ":x" after host)"},
      {"https://github.com/org\n",
       R"(invalid URL: parse "https://github.com/org\n": net/url: invalid control character in URL)"},
      {"://github.com/org", R"(invalid URL: parse "://github.com/org": missing protocol scheme)"},
  };
  for (const auto& c : cases) {
    auto got = ExtractGitHubScopeDetails(c.url);
    ASSERT_FALSE(got.has_value()) << c.url;
    EXPECT_EQ(got.error().Text(), c.text) << c.url;
  }
  auto bad = ExtractGitHubScopeDetails("https://git hub.com/org");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text().rfind("invalid URL: parse ", 0), 0u) << bad.error().Text();
  ASSERT_NE(bad.error().Cause(), nullptr);  // the parser's error stays attached
}

}  // namespace
}  // namespace workload
