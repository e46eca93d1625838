// Proxies as GARM's Go programs choose them: the variables and their letter
// case, NO_PROXY, loopback, and real requests through a loopback proxy (plain
// and CONNECT), with libcurl's own reading of the environment out of play.
#include "http/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "base/context.h"
#include "forwarding_proxy.h"
#include "http/sender.h"
#include "test_server.h"
#include "testing/certificates.h"
#include "testing/scoped_env.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace http {
namespace {

using http::testing::ForwardingProxy;
using http::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ScopedEnv;

TEST(ProxyForURL, ChoosesAsGoDoes) {
  struct Case {
    std::string url;
    ProxyEnvironment env;
    std::string want;  // "" goes directly
  };
  const ProxyEnvironment both{.HTTPProxy = "http://hp:1", .HTTPSProxy = "http://sp:2"};
  auto no = [&](std::string list) {
    ProxyEnvironment e = both;
    e.NoProxy = std::move(list);
    return e;
  };
  const std::vector<Case> cases = {
      {"http://api.example/x", both, "http://hp:1/"},
      {"https://api.example/x", both, "http://sp:2/"},
      {"https://api.example/x", {.HTTPProxy = "http://hp:1"}, ""},
      {"http://api.example/x", {.HTTPSProxy = "http://sp:2"}, ""},
      {"HTTPS://api.example/x", both, "http://sp:2/"},
      // A value without a scheme is http; other forms as written.
      {"http://a.example/", {.HTTPProxy = "proxy.corp:3128"}, "http://proxy.corp:3128/"},
      {"http://a.example/", {.HTTPProxy = "10.1.2.3:3128"}, "http://10.1.2.3:3128/"},
      {"http://a.example/", {.HTTPProxy = "u:pw@proxy:3128"}, "http://u:pw@proxy:3128/"},
      {"http://a.example/", {.HTTPProxy = "https://proxy"}, "https://proxy/"},
      {"http://a.example/", {.HTTPProxy = "socks5://proxy:1080"}, "socks5h://proxy:1080/"},
      // Loopback never goes through a proxy.
      {"http://127.0.0.1:8080/x", both, ""},
      {"http://127.9.8.7/x", both, ""},
      {"http://localhost:99/x", both, ""},
      {"http://[::1]:99/x", both, ""},
      {"http://api.localhost/x", both, "http://hp:1/"},
      // NO_PROXY entries.
      {"http://example.com/", no("example.com"), ""},
      {"http://api.example.com/", no("example.com"), ""},
      {"http://notexample.com/", no("example.com"), "http://hp:1/"},
      {"http://example.com/", no(".example.com"), "http://hp:1/"},
      {"http://api.example.com/", no(".example.com"), ""},
      {"http://api.example.com/", no("*.example.com"), ""},
      {"http://API.Example.COM/", no(" other.org , EXAMPLE.com "), ""},
      {"http://example.com:8080/", no("example.com:8080"), ""},
      {"http://example.com/", no("example.com:8080"), "http://hp:1/"},
      {"https://example.com/", no("example.com:443"), ""},
      {"http://10.1.2.3/", no("10.0.0.0/8"), ""},
      {"http://11.1.2.3/", no("10.0.0.0/8"), "http://hp:1/"},
      {"http://192.168.1.5/", no("192.168.1.5"), ""},
      {"http://192.168.1.5:81/", no("192.168.1.5:80"), "http://hp:1/"},
      {"http://[2001:db8::1]/", no("2001:db8::/32"), ""},
      // A prefix as long as the address names that one address, not the one
      // beside it.
      {"http://10.1.2.3/", no("10.1.2.3/32"), ""},
      {"http://10.1.2.2/", no("10.1.2.3/32"), "http://hp:1/"},
      {"http://[2001:db8::1]/", no("2001:db8::1/128"), ""},
      {"http://[2001:db8::]/", no("2001:db8::1/128"), "http://hp:1/"},
      {"https://[2001:db8::1]/", no("[2001:db8::1]:443"), ""},
      {"http://anything.example/", no("*"), ""},
      {"http://anything.example/", no("a.example,*"), ""},
      {"http://anything.example/", no(",, ,"), "http://hp:1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " NO_PROXY=" + c.env.NoProxy);
    auto got = ProxyForURL(c.env, c.url);
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ProxyForURL, ValuesThatAreNoProxyFail) {
  auto bad_port = ProxyForURL({.HTTPProxy = "http://u:s3cret@proxy:port"}, "http://a.example/");
  ASSERT_FALSE(bad_port.has_value());
  EXPECT_EQ(bad_port.error().Text(), R"(invalid proxy address "http://u:xxxxx@proxy:port")");
  auto ftp = ProxyForURL({.HTTPSProxy = "ftp://proxy"}, "https://a.example/");
  ASSERT_FALSE(ftp.has_value());
  EXPECT_EQ(ftp.error().Text(), R"(unsupported proxy scheme "ftp" in "ftp://proxy")");
  // A request that would not use it is not troubled by it.
  EXPECT_EQ(ProxyForURL({.HTTPProxy = "http://proxy:port"}, "http://127.0.0.1/"), "");
}

TEST(ProxyEnvironmentFromOS, UpperCaseFirstThenLowerCase) {
  {
    ScopedEnv env{{"HTTP_PROXY", "upper"},    {"http_proxy", "lower"},    {"HTTPS_PROXY", ""},
                  {"https_proxy", "lower-s"}, {"NO_PROXY", std::nullopt}, {"no_proxy", "n"}};
    auto e = ProxyEnvironmentFromOS();
    EXPECT_EQ(e.HTTPProxy, "upper");
    EXPECT_EQ(e.HTTPSProxy, "lower-s");
    EXPECT_EQ(e.NoProxy, "n");
  }
  auto e = ProxyEnvironmentFromOS();
  EXPECT_EQ(e.HTTPProxy, "");
  EXPECT_EQ(e.HTTPSProxy, "");
  EXPECT_EQ(e.NoProxy, "");
}

base::Result<Response> Post(const std::string& url, const HTTPClient& client = {}) {
  auto req = NewRequest("POST", url, "{}");
  if (!req) return base::Fail(req.error());
  base::OperationContext ctx;
  return Do(ctx, client, *req);
}

TestServer::Handler Echo() {
  return [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("reached " + req.path, "text/plain");
  };
}

// HTTP_PROXY in upper case, which libcurl would ignore, and a value without
// a scheme; NO_PROXY then sends the same request directly. Names under
// .localhost resolve to loopback inside libcurl, so nothing asks a DNS
// server and the direct request reaches the test's server too.
TEST(Proxy, HTTPProxyInUpperCaseAndNoProxy) {
  TestServer upstream(Echo());
  ForwardingProxy proxy(upstream.port());
  const std::string url = "http://api.localhost:" + std::to_string(upstream.port()) + "/x";
  {
    ScopedEnv env{{"HTTP_PROXY", proxy.Address()}};
    auto resp = Post(url);
    ASSERT_OK(resp);
    EXPECT_EQ(resp->Body, "reached /x");
    EXPECT_THAT(proxy.RequestLines(), ElementsAre("POST " + url + " HTTP/1.1"));
  }
  {
    ScopedEnv env{{"http_proxy", proxy.Address()}, {"NO_PROXY", "other.test,api.localhost"}};
    auto resp = Post(url);
    ASSERT_OK(resp);
    EXPECT_EQ(resp->Body, "reached /x");
    EXPECT_EQ(proxy.RequestLines().size(), 1u);
  }
  EXPECT_EQ(upstream.Count("/x"), 2);
}

// ALL_PROXY means nothing to Go, and loopback goes directly whatever the
// variables say.
TEST(Proxy, LoopbackAndAllProxyGoDirectly) {
  TestServer upstream(Echo());
  ForwardingProxy proxy(upstream.port());
  ScopedEnv env{{"HTTP_PROXY", proxy.Address()},
                {"ALL_PROXY", proxy.Address()},
                {"all_proxy", proxy.Address()}};
  auto resp = Post(upstream.URL() + "/direct");
  ASSERT_OK(resp);
  EXPECT_EQ(resp->Body, "reached /direct");
  EXPECT_THAT(proxy.RequestLines(), IsEmpty());

  // With only ALL_PROXY set, a name that is not loopback goes directly too.
  ScopedEnv only_all{{"HTTP_PROXY", std::nullopt}};
  auto named = Post("http://api.localhost:" + std::to_string(upstream.port()) + "/named");
  ASSERT_OK(named);
  EXPECT_THAT(proxy.RequestLines(), IsEmpty());
}

// https goes through HTTPS_PROXY as a CONNECT tunnel, and the server's
// certificate is still verified for the name in the URL; HTTP_PROXY is not
// used for it.
TEST(Proxy, HTTPSThroughAConnectTunnel) {
  testing_support::ScopedTempDir tmp;
  testing_support::TestCertificateAuthority ca(tmp.path());
  auto cert = ca.IssueServerCertificate({"api.localhost"});
  TestServer upstream(Echo(), cert.cert, cert.key);
  ForwardingProxy proxy(upstream.port());
  const std::string authority = "api.localhost:" + std::to_string(upstream.port());
  ScopedEnv env{{"SSL_CERT_FILE", ca.cert()},
                {"HTTPS_PROXY", "http://" + proxy.Address()},
                {"HTTP_PROXY", "127.0.0.1:" + std::to_string(http::testing::ClosedPort())}};
  auto resp = Post("https://" + authority + "/secure");
  ASSERT_OK(resp);
  EXPECT_EQ(resp->Body, "reached /secure");
  EXPECT_THAT(proxy.RequestLines(), ElementsAre("CONNECT " + authority + " HTTP/1.1"));

  // Through the same tunnel, a name the certificate does not hold fails.
  ScopedEnv wrong_name{{"SSL_CERT_FILE", ca.cert()}};
  auto other = Post("https://other.localhost:" + std::to_string(upstream.port()) + "/secure");
  ASSERT_FALSE(other.has_value());
  EXPECT_THAT(other.error().Text(), HasSubstr("other.localhost"));
  EXPECT_EQ(upstream.Count("/secure"), 1);
}

TEST(Proxy, ABadProxyValueFailsTheRequestUnsent) {
  TestServer upstream(Echo());
  ScopedEnv env{{"HTTP_PROXY", "http://u:s3cret@proxy:port"}};
  auto resp = Post("http://api.localhost:" + std::to_string(upstream.port()) + "/x");
  ASSERT_FALSE(resp.has_value());
  EXPECT_THAT(resp.error().Text(),
              HasSubstr(R"(invalid proxy address "http://u:xxxxx@proxy:port")"));
  EXPECT_THAT(resp.error().Text(), Not(HasSubstr("s3cret")));
  EXPECT_EQ(upstream.Requests().size(), 0u);
}

}  // namespace
}  // namespace http
