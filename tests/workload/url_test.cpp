// The URL reader against the results and texts of Go's net/url.Parse, one
// table of accepted URLs (shown part by part) and one of refused ones.
#include "workload/url.h"

#include <gtest/gtest.h>

#include "base/quote.h"
#include "testing/status_matchers.h"

namespace workload {
namespace {

// The parts that are set, as name=%q, in a fixed order.
std::string Show(const URL& u) {
  std::string out;
  auto add = [&](const char* name, const std::string& value, bool set) {
    if (!set) return;
    if (!out.empty()) out += ' ';
    out += std::string(name) + "=" + base::Quote(value);
  };
  add("scheme", u.scheme, !u.scheme.empty());
  add("opaque", u.opaque, !u.opaque.empty());
  add("user", u.username.value_or(""), u.username.has_value());
  add("password", u.password.value_or(""), u.password.has_value());
  add("host", u.host, !u.host.empty());
  add("path", u.path, !u.path.empty());
  add("query", u.raw_query, !u.raw_query.empty());
  add("fragment", u.fragment, !u.fragment.empty());
  return out;
}

TEST(ParseURL, Accepted) {
  struct Case {
    std::string url, parts;
  } cases[] = {
      {"http://www.google.com", R"(scheme="http" host="www.google.com")"},
      {"http://www.google.com/file%20one%26two",
       R"(scheme="http" host="www.google.com" path="/file one&two")"},
      {"http://www.google.com/?q=go+language",
       R"(scheme="http" host="www.google.com" path="/" query="q=go+language")"},
      {"http://www.google.com/?", R"(scheme="http" host="www.google.com" path="/")"},
      {"http://h/a?b?c#d?e", R"(scheme="http" host="h" path="/a" query="b?c" fragment="d?e")"},
      {"HTTP://EXAMPLE.com/", R"(scheme="http" host="EXAMPLE.com" path="/")"},
      {"a.b+c-d:x/y", R"(scheme="a.b+c-d" opaque="x/y")"},
      {"mailto:webmaster@golang.org", R"(scheme="mailto" opaque="webmaster@golang.org")"},
      {"mailto:?subject=hi", R"(scheme="mailto" query="subject=hi")"},
      {"/foo?query=http://bad", R"(path="/foo" query="query=http://bad")"},
      {"//user@foo/path?a=b", R"(user="user" host="foo" path="/path" query="a=b")"},
      {"///threeslashes", R"(path="///threeslashes")"},
      {"github.com/org/repo", R"(path="github.com/org/repo")"},
      {"*", R"(path="*")"},
      {"https:///org", R"(scheme="https" path="/org")"},
      {"https://?q", R"(scheme="https" query="q")"},
      {"http://user:@host", R"(scheme="http" user="user" password="" host="host")"},
      {"http://j@ne:p@ss@google.com",
       R"(scheme="http" user="j@ne" password="p@ss" host="google.com")"},
      {"http://%3Fam:pa%3Fsword@google.com:80",
       R"(scheme="http" user="?am" password="pa?sword" host="google.com:80")"},
      {"http://host:/", R"(scheme="http" host="host:" path="/")"},
      {"http://:80", R"(scheme="http" host=":80")"},
      {"http://a:b:80/", R"(scheme="http" host="a:b:80" path="/")"},
      {"http://[fe80::1]:8080/", R"(scheme="http" host="[fe80::1]:8080" path="/")"},
      {"http://[fe80::1%25en0]/", R"(scheme="http" host="[fe80::1%en0]" path="/")"},
      {"http://[fe80::1%25%65n%20x]/", R"(scheme="http" host="[fe80::1%en x]" path="/")"},
      {"http://ex%C3%A9mple.com/", R"(scheme="http" host="exémple.com" path="/")"},
      // Go takes "_" and non-ASCII bytes in a host as written.
      {"https://ghe_corp.example/acme", R"(scheme="https" host="ghe_corp.example" path="/acme")"},
      {"https://gitea.exämple.de/acme", R"(scheme="https" host="gitea.exämple.de" path="/acme")"},
      {"http://\xff\xfe/", R"(scheme="http" host="\xff\xfe" path="/")"},
      {"http://a%25b/", R"(scheme="http" host="a%b" path="/")"},
      {"http://x/a%2Fb%3f", R"(scheme="http" host="x" path="/a/b?")"},
      {"http://x/%7Efoo#frag%20ment",
       R"(scheme="http" host="x" path="/~foo" fragment="frag ment")"},
      // Control characters are refused before the "#" only.
      {"http://x/#a\x01", R"(scheme="http" host="x" path="/" fragment="a\x01")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = ParseURL(c.url);
    ASSERT_OK(got);
    EXPECT_EQ(Show(*got), c.parts);
  }
}

TEST(ParseURL, Refused) {
  struct Case {
    std::string url, reason;
  } cases[] = {
      {"://x", "missing protocol scheme"},
      {"1http://x", "first path segment in URL cannot contain colon"},
      {"cache_object:foo/bar", "first path segment in URL cannot contain colon"},
      {"http://x/\x7f", "net/url: invalid control character in URL"},
      {"http://x/\n", "net/url: invalid control character in URL"},
      {"http://a b.com/", R"(invalid character " " in host name)"},
      {"http://a^b/", R"(invalid character "^" in host name)"},
      {"//a{b}/", R"(invalid character "{" in host name)"},
      {"http://%41.com/", R"(invalid URL escape "%41")"},
      {"http://[::1", "missing ']' in host"},
      {"http://[::1]x/", R"(invalid port "x" after host)"},
      {"http://host:80x/", R"(invalid port ":80x" after host)"},
      {"http://a:b:c/", R"(invalid port ":c" after host)"},
      {"http://[fe80::1%25en%2F]/", R"(invalid URL escape "%2F")"},
      {"http://[fe80::1%25%C3%A9]/", R"(invalid URL escape "%C3")"},
      {"http://[fe80::1%25e n]/", R"(invalid character " " in host name)"},
      {"http://us er@host/", "net/url: invalid userinfo"},
      {"http://us\xc3\xa9r@host/", "net/url: invalid userinfo"},
      {"http://us er@a b/", R"(invalid character " " in host name)"},
      {"http://u%zz@host/", R"(invalid URL escape "%zz")"},
      {"http://u:p%4@host/", R"(invalid URL escape "%4")"},
      {"http://x/%zz", R"(invalid URL escape "%zz")"},
      {"http://x/%4", R"(invalid URL escape "%4")"},
      {"http://x/%", R"(invalid URL escape "%")"},
      {"http://x/%\xff", R"(invalid URL escape "%\xff")"},
      {"a%zz", R"(invalid URL escape "%zz")"},
  };
  for (const auto& c : cases) {
    auto got = ParseURL(c.url);
    ASSERT_FALSE(got.has_value()) << c.url;
    EXPECT_EQ(got.error().Text(), "parse " + base::Quote(c.url) + ": " + c.reason) << c.url;
  }
}

// A fault before the "#" names only that part; a fault in the fragment
// names the whole URL.
TEST(ParseURL, FragmentAndQuotedURL) {
  auto before = ParseURL("http://a b/#x");
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().Text(), R"(parse "http://a b/": invalid character " " in host name)");
  auto in_fragment = ParseURL("http://x/y#%zz");
  ASSERT_FALSE(in_fragment.has_value());
  EXPECT_EQ(in_fragment.error().Text(), R"(parse "http://x/y#%zz": invalid URL escape "%zz")");
  auto control = ParseURL("http://x/\x01#y");
  ASSERT_FALSE(control.has_value());
  EXPECT_EQ(control.error().Text(),
            R"(parse "http://x/\x01": net/url: invalid control character in URL)");
}

}  // namespace
}  // namespace workload
