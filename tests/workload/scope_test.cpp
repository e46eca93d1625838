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
      {"https://github.com/my-org", "https://github.com", "", "my-org", ""},
      {"https://github.com/owner/repo", "https://github.com", "repo", "owner", ""},
      {"https://github.com/owner/repo///", "https://github.com", "repo", "owner", ""},
      {"https://github.com//owner/repo/", "https://github.com", "repo", "owner", ""},
      {"https://github.com/enterprises/acme", "https://github.com", "", "", "acme"},
      {"https://github.com/Enterprises/acme", "https://github.com", "acme", "Enterprises", ""},
      {"https://github.com/enterprises", "https://github.com", "", "enterprises", ""},
      {"https://github.com", "https://github.com", "", "", ""},
      {"https://github.com/", "https://github.com", "", "", ""},
      {"https://ghe.example.com:8443/org/repo", "https://ghe.example.com:8443", "repo", "org", ""},
      {"HTTPS://GitHub.com/org", "https://GitHub.com", "", "org", ""},
      {"https://user:secret@github.com/org/repo", "https://github.com", "repo", "org", ""},
      {"https://github.com/org/repo?tab=1#top", "https://github.com", "repo", "org", ""},
      {"https://github.com/my%20org", "https://github.com", "", "my org", ""},
      {"http://[::1]:3000/org", "http://[::1]:3000", "", "org", ""},
  };
  for (const auto& c : cases) {
    auto got = ExtractGitHubScopeDetails(c.url);
    ASSERT_OK(got) << c.url;
    EXPECT_EQ(got->ServerURL, c.server) << c.url;
    EXPECT_EQ(got->Repository, c.repository) << c.url;
    EXPECT_EQ(got->Owner, c.owner) << c.url;
    EXPECT_EQ(got->Enterprise, c.enterprise) << c.url;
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
