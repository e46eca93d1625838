// HTTPS on loopback with a certificate made for the test: verification of
// the certificate and host name, the trust variables, the system locations
// and a configured bundle, CA files that must not be opened, and TLS
// session resumption across the operations of one client.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "forwarding_proxy.h"
#include "http/sender.h"
#include "tarnvelo/v2/client.h"
#include "test_server.h"
#include "testing/certificates.h"
#include "testing/fifo_watchdog.h"
#include "testing/scoped_env.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace tarnvelo::v2 {
namespace {

using http::testing::TestServer;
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
  // "<subject hash>.0": the name OpenSSL opens first in a hashed directory.
  std::string hashed_name() const { return ca_.HashedName(); }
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
  TestServer server_{http::testing::WithLogin(
                         [](const httplib::Request&, httplib::Response& res) { res.status = 404; }),
                     cert_.server_cert(), cert_.server_key()};
};

TEST_F(Tls, LaterOperationsResumeTheSessionOnNewConnections) {
  ScopedEnv trust{{"SSL_CERT_FILE", cert_.cert()}};
  Client c = NewClientWithCredentials(server_.URL(), "u", "p", WithHTTPClient(http::HTTPClient{}));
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
http::HTTPClient WithSystemCAs(std::vector<std::string> bundles, std::string dir) {
  return http::HTTPClient{
      .SystemCAs = {.Bundles = std::move(bundles), .Directory = std::move(dir)}};
}

base::Result<http::Response> Post(const http::HTTPClient& client, const std::string& url) {
  auto req = http::NewRequest("POST", url);
  if (!req) return base::Fail(req.error());
  base::OperationContext ctx;
  return http::Do(ctx, client, *req);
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
    EXPECT_EQ(base::As<http::CertificateNotVerified>(resp.error()), nullptr);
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
    EXPECT_NE(base::As<http::CertificateNotVerified>(r.error()), nullptr);
  }
  {
    ScopedEnv trust{{"SSL_CERT_FILE", cert_.cert()}};
    Client c =
        NewClientWithCredentials("https://localhost:" + std::to_string(server_.port()), "u", "p");
    auto r = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().Text(), HasSubstr("localhost"));
    EXPECT_NE(base::As<http::CertificateNotVerified>(r.error()), nullptr);
  }
  EXPECT_EQ(server_.Requests().size(), 0u);
}

// libcurl takes a bundle of at most 8,000,000 bytes and, given a larger
// one, trusts nothing at all: a valid bundle past that is refused up front
// with its size, and one at the bound is trusted.
TEST_F(Tls, ACABundlePastWhatLibcurlTakesIsRefusedWithItsSize) {
  testing_support::ScopedTempDir tmp;
  const std::string pem = testing_support::ReadFile(cert_.cert());
  std::string at_bound;
  while (at_bound.size() + pem.size() <= http::kMaxCABundleSize) at_bound += pem;
  at_bound.append(http::kMaxCABundleSize - at_bound.size(), '\n');
  const std::string fits = tmp.WriteFile("fits.pem", at_bound);
  const std::string past = tmp.WriteFile("past.pem", at_bound + pem);
  const std::string url = server_.URL() + "/x";
  {
    ScopedEnv trust{{"SSL_CERT_FILE", fits}};
    EXPECT_THAT(Post(http::HTTPClient{}, url),
                testing_support::IsOkAndHolds(::testing::Field(&http::Response::StatusCode, 404)));
  }
  ScopedEnv trust{{"SSL_CERT_FILE", past}};
  EXPECT_THAT(Post(http::HTTPClient{}, url),
              testing_support::ErrorIs("Post \"" + url + "\": SSL_CERT_FILE: read " + past +
                                       ": file is " + std::to_string(8'000'000 + pem.size()) +
                                       " bytes, larger than the 8000000 bytes that a CA bundle "
                                       "may hold"));
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A certificate that verifies but names other hosts than the URL's: the
// failure says so and gives the names, DNS and IP, in the certificate's
// order. One that no trusted CA signed names none.
TEST_F(Tls, ACertificateForAnotherHostGivesItsNames) {
  testing_support::ScopedTempDir tmp;
  testing_support::TestCertificateAuthority ca(tmp.path());
  auto named = ca.IssueServerCertificate({"api.tarnvelo.test", "127.0.0.1"});
  TestServer server([](const httplib::Request&, httplib::Response& res) { res.status = 404; },
                    named.cert, named.key);
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string name, url, trusted;
    bool name_mismatch;
    std::vector<std::string> names;
  } cases[] = {
      {"another host",
       "https://localhost:" + port + "/x",
       ca.cert(),
       true,
       {"api.tarnvelo.test", "127.0.0.1"}},
      {"an untrusted signer", "https://127.0.0.1:" + port + "/x", cert_.cert(), false, {}},
      {"an untrusted signer and another host",
       "https://localhost:" + port + "/x",
       cert_.cert(),
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv trust{{"SSL_CERT_FILE", c.trusted}};
    auto resp = Post(http::HTTPClient{}, c.url);
    ASSERT_FALSE(resp.has_value());
    const auto* detail = base::As<http::CertificateNotVerified>(resp.error());
    ASSERT_NE(detail, nullptr) << resp.error().Text();
    EXPECT_EQ(detail->name_mismatch, c.name_mismatch);
    EXPECT_EQ(detail->names, c.names);
  }
  // A certificate without alternative names is known by its common name.
  auto old_style = ca.IssueCommonNameCertificate("cn-only.tarnvelo.test");
  TestServer cn_only([](const httplib::Request&, httplib::Response& res) { res.status = 404; },
                     old_style.cert, old_style.key);
  {
    ScopedEnv trust{{"SSL_CERT_FILE", ca.cert()}};
    auto resp = Post(http::HTTPClient{}, "https://localhost:" + std::to_string(cn_only.port()));
    ASSERT_FALSE(resp.has_value());
    const auto* detail = base::As<http::CertificateNotVerified>(resp.error());
    ASSERT_NE(detail, nullptr) << resp.error().Text();
    EXPECT_TRUE(detail->name_mismatch);
    EXPECT_EQ(detail->names, std::vector<std::string>{"cn-only.tarnvelo.test"});
  }
  // Through the client's wrapping, as the operator's check gets it.
  ScopedEnv trust{{"SSL_CERT_FILE", ca.cert()}};
  Client c = NewClientWithCredentials("https://localhost:" + port, "u", "p");
  base::OperationContext ctx;
  auto apps = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
  ASSERT_FALSE(apps.has_value());
  const auto* detail = base::As<http::CertificateNotVerified>(apps.error());
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->name_mismatch);
  EXPECT_EQ(server.Requests().size(), 0u);
}

// The two ends speak different protocols: told by the result and by what
// the server sent (or, for an http:// URL that got nothing, by whether the
// port answers a TLS handshake), never by the words of the failure. A
// server that closes without a word speaks neither.
TEST_F(Tls, AProtocolMismatchIsToldByWhatTheServerSent) {
  TestServer plain([](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  http::testing::RawServer closes;
  // A TLS record: a fatal "handshake failure" alert, as some TLS servers
  // answer a request in plain HTTP.
  http::testing::RawServer alert(std::string("\x15\x03\x03\x00\x02\x02\x28", 7));
  auto at = [](const std::string& scheme, int port) {
    return scheme + "://127.0.0.1:" + std::to_string(port) + "/x";
  };
  struct Case {
    std::string name, url;
    std::optional<bool> server_speaks_tls;  // none: no mismatch is told
  } cases[] = {
      {"https:// to plain HTTP", at("https", plain.port()), false},
      {"http:// to TLS", at("http", server_.port()), true},
      {"http:// to an answer in TLS records", at("http", alert.port()), true},
      {"http:// to a server that closes", at("http", closes.port()), std::nullopt},
      {"https:// to a server that closes", at("https", closes.port()), std::nullopt},
      {"https:// to an answer in TLS records", at("https", alert.port()), std::nullopt},
  };
  ScopedEnv trust{{"SSL_CERT_FILE", cert_.cert()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resp = Post(http::HTTPClient{}, c.url);
    ASSERT_FALSE(resp.has_value());
    const auto* detail = base::As<http::ProtocolMismatch>(resp.error());
    if (!c.server_speaks_tls) {
      EXPECT_EQ(detail, nullptr) << resp.error().Text();
      continue;
    }
    ASSERT_NE(detail, nullptr) << resp.error().Text();
    EXPECT_EQ(detail->server_speaks_tls, *c.server_speaks_tls);
    EXPECT_EQ(base::As<http::CertificateNotVerified>(resp.error()), nullptr);
  }
  EXPECT_EQ(server_.Requests().size(), 0u);
}

using http::HTTPClient;

// Files that OpenSSL must never be handed: a named pipe, a device, a
// directory, a bundle past the bound. In the directories they stand under
// the name that OpenSSL opens to verify the server's certificate.
class BadCAFiles : public Tls {
 protected:
  void SetUp() override {
    for (const auto& fifo : {fifo_, entry_fifo_, long_entry_fifo_}) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }
    // A file of one byte past the bound, without its blocks.
    int fd = ::open(big_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, http::kMaxCABundleSize + 1), 0);
    ::close(fd);
    std::filesystem::create_symlink("/dev/zero", zero_entry_);
  }

  testing_support::ScopedTempDir tmp_;
  const std::string fifo_ = tmp_.Path("fifo.pem");
  const std::string pipe_dir_ = MakeDir(tmp_.Path("pipe-dir"));
  const std::string entry_fifo_ = pipe_dir_ + "/" + cert_.hashed_name();
  const std::string long_dir_ = MakeDir(tmp_.Path("long-dir"));
  const std::string long_entry_fifo_ = long_dir_ + "/89abcdef.10";
  const std::string zero_dir_ = MakeDir(tmp_.Path("zero-dir"));
  const std::string zero_entry_ = zero_dir_ + "/" + cert_.hashed_name();
  const std::string big_ = tmp_.Path("big.pem");
  const std::string no_pem_ = tmp_.WriteFile("no-pem.pem", "MIIB: not a PEM block\n");
  const std::string broken_pem_ = tmp_.WriteFile(
      "broken.pem",
      "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");

 private:
  static std::string MakeDir(std::string path) {
    std::filesystem::create_directory(path);
    return path;
  }
};

TEST_F(BadCAFiles, FailTheExchangeUnsentNamingThePath) {
  // Should a file still be opened, the open ends after a while and the
  // test fails on the error instead of hanging.
  testing_support::FifoWatchdog watchdog({fifo_, entry_fifo_, long_entry_fifo_});
  const std::string missing = tmp_.Path("missing");
  struct Case {
    std::string name;
    std::optional<std::string> file, dir;
    std::string reason;
  } cases[] = {
      {"file: named pipe",
       fifo_,
       {},
       "SSL_CERT_FILE: read " + fifo_ + ": not a regular file but a named pipe"},
      {"file: directory", pipe_dir_, {}, "SSL_CERT_FILE: read " + pipe_dir_ + ": is a directory"},
      {"file: device",
       "/dev/zero",
       {},
       "SSL_CERT_FILE: read /dev/zero: not a regular file but a character device"},
      {"file: too large",
       big_,
       {},
       "SSL_CERT_FILE: read " + big_ +
           ": file is 8000001 bytes, larger than the 8000000 bytes that a CA bundle may hold"},
      {"file: missing",
       missing,
       {},
       "SSL_CERT_FILE: open " + missing + ": no such file or directory"},
      {"file: no certificate",
       no_pem_,
       {},
       "SSL_CERT_FILE: " + no_pem_ + " holds no PEM certificate"},
      {"file: a broken certificate",
       broken_pem_,
       {},
       "error importing CA certificate blob (CA SSL_CERT_FILE " + broken_pem_ + ")"},
      {"dir: named pipe entry",
       {},
       pipe_dir_,
       "SSL_CERT_DIR: read " + entry_fifo_ + ": not a regular file but a named pipe"},
      {"dir: named pipe entry with a long count",
       {},
       long_dir_,
       "SSL_CERT_DIR: read " + long_entry_fifo_ + ": not a regular file but a named pipe"},
      {"dir: link to a device",
       {},
       zero_dir_,
       "SSL_CERT_DIR: read " + zero_entry_ + ": not a regular file but a character device"},
      {"dir: the second of a list",
       {},
       cert_.dir() + ":" + pipe_dir_,
       "SSL_CERT_DIR: read " + entry_fifo_ + ": not a regular file but a named pipe"},
      {"dir: beside a good bundle", cert_.cert(), pipe_dir_,
       "SSL_CERT_DIR: read " + entry_fifo_ + ": not a regular file but a named pipe"},
      {"dir: a named pipe itself", {}, fifo_, "SSL_CERT_DIR: open " + fifo_ + ": not a directory"},
      {"dir: missing, and nothing else",
       {},
       missing,
       "SSL_CERT_DIR: open " + missing + ": no such file or directory"},
  };
  const std::string url = server_.URL() + "/x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv trust{{"SSL_CERT_FILE", c.file}, {"SSL_CERT_DIR", c.dir}};
    auto resp = Post(HTTPClient{}, url);
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().Text(), "Post \"" + url + "\": " + c.reason);
  }
  // A system bundle is read in the same way.
  auto resp = Post(WithSystemCAs({big_}, ""), url);
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Text(),
            "Post \"" + url + "\": system bundle: read " + big_ +
                ": file is 8000001 bytes, larger than the 8000000 bytes that a CA bundle may hold");
  EXPECT_FALSE(watchdog.Expired());
  EXPECT_EQ(server_.Requests().size(), 0u);
}

// Only the names OpenSSL opens are judged; a missing directory of a list
// is passed over, as OpenSSL passes it over.
TEST_F(BadCAFiles, WhatOpenSSLWouldNotOpenIsLeftAlone) {
  const std::string hash = cert_.hashed_name().substr(0, 8);
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> fifos;
  for (const std::string& name :
       {std::string("README"), upper + ".0", hash + ".r0", hash, hash + ".0x"}) {
    if (name == hash + ".0") continue;  // the letters of the hash may all be digits
    fifos.push_back(cert_.dir() + "/" + name);
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0) << fifos.back();
  }
  std::filesystem::create_symlink(tmp_.Path("nowhere"), cert_.dir() + "/" + hash + ".1");
  testing_support::FifoWatchdog watchdog(fifos);
  for (const std::string& dirs : {cert_.dir(), tmp_.Path("missing") + "::" + cert_.dir()}) {
    SCOPED_TRACE(dirs);
    ScopedEnv trust{{"SSL_CERT_DIR", dirs}};
    auto resp = Post(HTTPClient{}, server_.URL() + "/x");
    ASSERT_OK(resp);
    EXPECT_EQ(resp->StatusCode, 404);
  }
  ScopedEnv beside_a_bundle{{"SSL_CERT_FILE", cert_.cert()},
                            {"SSL_CERT_DIR", tmp_.Path("missing")}};
  EXPECT_OK(Post(HTTPClient{}, server_.URL() + "/x"));
  EXPECT_FALSE(watchdog.Expired());
}

HTTPClient WithCACertFile(const std::string& path) {
  auto bundle = http::ReadCABundle(path);
  EXPECT_OK(bundle);
  HTTPClient client;
  if (bundle) client.CACertFile = std::make_shared<const http::CABundle>(std::move(*bundle));
  return client;
}

// A configured bundle replaces the trust variables and the system's: they
// are not even read.
TEST_F(BadCAFiles, AConfiguredBundleIsTheOnlyTrustOfTheServer) {
  testing_support::TestCertificateAuthority other(tmp_.path(), "other-ca");
  testing_support::FifoWatchdog watchdog({fifo_, entry_fifo_});
  {
    ScopedEnv trust{{"SSL_CERT_FILE", fifo_}, {"SSL_CERT_DIR", pipe_dir_}};
    Client c = NewClientWithCredentials(server_.URL(), "u", "p",
                                        WithHTTPClient(WithCACertFile(cert_.cert())));
    base::OperationContext ctx;
    auto apps = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
    EXPECT_OK(apps);
    EXPECT_EQ(server_.Count("/api/v1/login"), 1);
  }
  {
    ScopedEnv trust{{"SSL_CERT_FILE", cert_.cert()}, {"SSL_CERT_DIR", cert_.dir()}};
    auto resp = Post(WithCACertFile(other.cert()), server_.URL() + "/x");
    ASSERT_FALSE(resp.has_value());
    EXPECT_THAT(resp.error().Text(), HasSubstr("certificate"));
  }
  EXPECT_FALSE(watchdog.Expired());
}

// An https proxy is not the TarnVelo API: its certificate is verified with
// the variables' or the system's certificates, not with the configured
// bundle. The proxy here is an HTTPS server that does not take CONNECT.
TEST_F(BadCAFiles, AnHTTPSProxyIsVerifiedWithoutTheConfiguredBundle) {
  testing_support::TestCertificateAuthority proxy_ca(tmp_.path(), "proxy-ca");
  auto proxy_cert = proxy_ca.IssueServerCertificate();
  http::testing::TestServer proxy([](const httplib::Request&, httplib::Response&) {},
                                  proxy_cert.cert, proxy_cert.key);
  const std::string url = "https://api.localhost:" + std::to_string(server_.port()) + "/x";
  const HTTPClient configured = WithCACertFile(cert_.cert());
  testing_support::FifoWatchdog watchdog({fifo_});
  struct Case {
    std::string name, cert_file, want;
  } cases[] = {
      {"trusted from SSL_CERT_FILE", proxy_ca.cert(), "CONNECT tunnel failed"},
      {"not from the configured bundle", cert_.cert(), "certificate"},
      {"SSL_CERT_FILE is read for it", fifo_,
       "SSL_CERT_FILE: read " + fifo_ + ": not a regular file but a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env{{"HTTPS_PROXY", "https://127.0.0.1:" + std::to_string(proxy.port())},
                  {"SSL_CERT_FILE", c.cert_file}};
    auto resp = Post(configured, url);
    ASSERT_FALSE(resp.has_value());
    EXPECT_THAT(resp.error().Text(), HasSubstr(c.want));
  }
  EXPECT_EQ(server_.Requests().size(), 0u);
  EXPECT_FALSE(watchdog.Expired());
}

// Through a proxy, the names are the server's when its own handshake
// failed: through a plain proxy's tunnel they are; an https proxy whose own
// certificate names another host is no mismatch of the server's.
TEST_F(BadCAFiles, ThroughAProxyOnlyTheServersNamesAreGiven) {
  testing_support::TestCertificateAuthority proxy_ca(tmp_.path(), "proxy-ca");
  auto proxy_cert = proxy_ca.IssueServerCertificate({"proxy.test"});
  http::testing::TestServer tls_proxy([](const httplib::Request&, httplib::Response&) {},
                                      proxy_cert.cert, proxy_cert.key);
  http::testing::ForwardingProxy tunnel(server_.port());
  const std::string url = "https://api.localhost:" + std::to_string(server_.port()) + "/x";
  struct Case {
    std::string name, proxy;
    bool name_mismatch;
    std::vector<std::string> names;
  } cases[] = {
      {"a plain proxy's tunnel", "http://" + tunnel.Address(), true, {"127.0.0.1"}},
      {"an https proxy for another host",
       "https://127.0.0.1:" + std::to_string(tls_proxy.port()),
       false,
       {}},
  };
  const std::string both =
      tmp_.WriteFile("both.pem", testing_support::ReadFile(cert_.cert()) +
                                     testing_support::ReadFile(proxy_ca.cert()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env{{"HTTPS_PROXY", c.proxy}, {"SSL_CERT_FILE", both}};
    auto resp = Post(HTTPClient{}, url);
    ASSERT_FALSE(resp.has_value());
    const auto* detail = base::As<http::CertificateNotVerified>(resp.error());
    ASSERT_NE(detail, nullptr) << resp.error().Text();
    EXPECT_EQ(detail->name_mismatch, c.name_mismatch) << resp.error().Text();
    EXPECT_EQ(detail->names, c.names);
  }
  EXPECT_EQ(server_.Requests().size(), 0u);
}

}  // namespace
}  // namespace tarnvelo::v2
