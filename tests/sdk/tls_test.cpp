// HTTPS on loopback with a certificate made for the test: verification of
// the certificate and host name, the trust variables and the system
// locations, and TLS session resumption across the operations of one client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>

#include "base/context.h"
#include "sdk/internal/http/sender.h"
#include "sdk/tarnvelo/v2/client.h"
#include "test_server.h"
#include "testing/certificates.h"
#include "testing/scoped_env.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace tarnvelo::v2 {
namespace {

using sdk::testing::TestServer;
using ::testing::HasSubstr;
using testing_support::ScopedEnv;

// A certificate authority, a certificate for 127.0.0.1 only that it signs,
// and a directory that holds the authority's certificate under its hash
// name.
class Certificate {
 public:
  Certificate() {
    std::filesystem::create_directory(dir());
    std::filesystem::copy_file(ca_.cert(), dir() + "/" + ca_.HashedName());
  }
  // The authority's certificate: what a client trusts.
  const std::string& cert() const { return ca_.cert(); }
  const std::string& server_cert() const { return server_.cert; }
  const std::string& server_key() const { return server_.key; }
  std::string dir() const { return tmp_.Path("ca"); }

 private:
  testing_support::ScopedTempDir tmp_;
  testing_support::TestCertificateAuthority ca_{tmp_.path()};
  testing_support::ServerCertificate server_ = ca_.IssueServerCertificate();
};

class Tls : public ::testing::Test {
 protected:
  Certificate cert_;
  TestServer server_{sdk::testing::WithLogin(
                         [](const httplib::Request&, httplib::Response& res) { res.status = 404; }),
                     cert_.server_cert(), cert_.server_key()};
};

TEST_F(Tls, LaterOperationsResumeTheSessionOnNewConnections) {
  ScopedEnv trust{{"SSL_CERT_FILE", cert_.cert()}};
  Client c =
      NewClientWithCredentials(server_.URL(), "u", "p", WithHTTPClient(sdk::http::HTTPClient{}));
  base::OperationContext ctx;
  ASSERT_TRUE(c.ShowApps(ctx, AppKey{.Organization = "o"}, "R").has_value());
  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/v1/login");
  // Three connections, the second and third resuming the first one's session.
  EXPECT_NE(requests[0].remote_port, requests[1].remote_port);
  EXPECT_NE(requests[1].remote_port, requests[2].remote_port);
  SSL_CTX* ctx_server = static_cast<httplib::SSLServer&>(server_.server()).ssl_context();
  EXPECT_EQ(SSL_CTX_sess_accept_good(ctx_server), 3);
  EXPECT_EQ(SSL_CTX_sess_hits(ctx_server), 2);
}

TEST_F(Tls, TrustFromACertificateDirectory) {
  ScopedEnv trust{{"SSL_CERT_DIR", cert_.dir()}};
  Client c = NewClientWithCredentials(server_.URL(), "u", "p");
  base::OperationContext ctx;
  auto r = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
  EXPECT_OK(r);
}

// A client whose system locations are the given ones.
sdk::http::HTTPClient WithSystemCAs(std::vector<std::string> bundles, std::string dir) {
  return sdk::http::HTTPClient{
      .SystemCAs = {.Bundles = std::move(bundles), .Directory = std::move(dir)}};
}

base::Result<sdk::http::Response> Post(const sdk::http::HTTPClient& client,
                                       const std::string& url) {
  auto req = sdk::http::NewRequest("POST", url);
  if (!req) return base::Fail(req.error());
  base::OperationContext ctx;
  return sdk::http::Do(ctx, client, *req);
}

TEST_F(Tls, TrustFromTheSystemLocations) {
  const std::string missing = cert_.dir() + "/missing.pem";
  for (const auto& client :
       {WithSystemCAs({missing, cert_.cert()}, ""), WithSystemCAs({missing}, cert_.dir())}) {
    auto resp = Post(client, server_.URL() + "/x");
    ASSERT_OK(resp);
    EXPECT_EQ(resp->StatusCode, 404);
  }
}

// A trust variable replaces the system locations; it does not add to them.
TEST_F(Tls, ACertificateDirectoryAloneIsAllThatIsTrusted) {
  testing_support::ScopedTempDir empty;
  ScopedEnv trust{{"SSL_CERT_DIR", empty.path()}};
  auto resp = Post(WithSystemCAs({cert_.cert()}, cert_.dir()), server_.URL() + "/x");
  ASSERT_FALSE(resp.has_value());
  EXPECT_THAT(resp.error().Text(), HasSubstr("certificate"));
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(Tls, NoCACertificatesFailsHTTPSUnsent) {
  auto none = WithSystemCAs({cert_.dir() + "/missing.pem"}, cert_.dir() + "/missing");
  const std::string reason =
      "no CA certificates found: set SSL_CERT_FILE to a PEM bundle or SSL_CERT_DIR to a hashed "
      "directory";
  // The scheme in any letter case is https.
  const std::string path = "127.0.0.1:" + std::to_string(server_.port()) + "/x";
  for (const std::string& url : {"https://" + path, "HTTPS://" + path, "hTtPs://" + path}) {
    SCOPED_TRACE(url);
    auto resp = Post(none, url);
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().Text(), "Post \"" + url + "\": " + reason);
    EXPECT_EQ(base::As<sdk::http::CertificateNotVerified>(resp.error()), nullptr);
  }

  // The login goes out with the client's trust too.
  Client c = NewClientWithCredentials(server_.URL(), "u", "p", WithHTTPClient(none));
  base::OperationContext ctx;
  auto apps = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
  ASSERT_FALSE(apps.has_value());
  EXPECT_EQ(apps.error().Text(),
            "ShowApps failed: failed to attach auth: failed to get token: Post \"" + server_.URL() +
                "/api/v1/login\": " + reason);
  EXPECT_EQ(server_.Requests().size(), 0u);

  // Plain http needs no certificates.
  TestServer plain([](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto ok = Post(none, plain.URL() + "/x");
  ASSERT_OK(ok);
  EXPECT_EQ(ok->StatusCode, 204);
}

TEST_F(Tls, UntrustedCertificateAndWrongHostFail) {
  base::OperationContext ctx;
  {
    Client c = NewClientWithCredentials(server_.URL(), "u", "p");
    auto r = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().Text(), HasSubstr("certificate"));
    // What the operator's check tells apart from other failures to connect.
    EXPECT_NE(base::As<sdk::http::CertificateNotVerified>(r.error()), nullptr);
  }
  {
    ScopedEnv trust{{"SSL_CERT_FILE", cert_.cert()}};
    Client c =
        NewClientWithCredentials("https://localhost:" + std::to_string(server_.port()), "u", "p");
    auto r = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().Text(), HasSubstr("localhost"));
    EXPECT_NE(base::As<sdk::http::CertificateNotVerified>(r.error()), nullptr);
  }
  EXPECT_EQ(server_.Requests().size(), 0u);
}

}  // namespace
}  // namespace tarnvelo::v2
