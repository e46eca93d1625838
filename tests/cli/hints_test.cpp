// The connection step's hint is chosen by the error's typed details,
// wherever they stand in its chain, and never by its words.
#include "cli/hints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tarnvelo/v2/connection.h"

namespace cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The login's failure as the client gives it: the exchange's error with
// its detail, inside "failed to get token".
base::Error LoginFailure(std::string text, std::shared_ptr<const base::ErrorDetail> detail) {
  // A null detail gives a plain error with the text alone, which is how the table builds a failure
  // that has nothing typed to find.
  base::Error exchange = detail ? base::Error::WithDetail(std::move(text), std::move(detail))
                                : base::Error(std::move(text));
  // The wrap puts the detail one level below the error handed to ConnectionHint, so a lookup that
  // stopped at the outermost error would find nothing and the hints would come back empty.
  return base::Wrap("failed to get token", exchange);
}

// With name_mismatch false the certificate fails for its issuer rather than its host. Leaving
// names empty stands for a mismatch whose names could not be told, which has a hint of its own.
std::shared_ptr<const base::ErrorDetail> Certificate(bool name_mismatch,
                                                     std::vector<std::string> names = {}) {
  auto d = std::make_shared<tarnvelo::v2::CertificateNotVerified>();
  d->name_mismatch = name_mismatch;
  d->names = std::move(names);
  return d;
}

// The flag tells what the server speaks, not what the client tried: true is http sent to a TLS
// server, false is https sent to a plain one.
std::shared_ptr<const base::ErrorDetail> Protocol(bool server_speaks_tls) {
  auto d = std::make_shared<tarnvelo::v2::ProtocolMismatch>();
  d->server_speaks_tls = server_speaks_tls;
  return d;
}

TEST(ConnectionHint, OneHintPerCause) {
  // Each text is another cause's, so that only the details can choose.
  struct Case {
    std::string what;
    base::Error err;
    // Whether the setting is in use. In this table it decides between two hints only when the
    // issuer is at fault; a name or protocol mismatch keeps its own hint even where this is true.
    bool ca_cert_file;
    // The whole hint, compared word for word; empty means that no hint is given.
    std::string hint;
  } cases[] = {
      {"a certificate for other hosts",
       LoginFailure("SSL certificate problem: self-signed certificate",
                    Certificate(true, {"tarnvelo.example", "10.0.0.5"})),
       true,
       "the server's certificate names tarnvelo.example, 10.0.0.5, not 127.0.0.1, the host of "
       "url: use one of those names in url, or give the server a certificate for 127.0.0.1"},
      {"a certificate for other hosts, its names unknown",
       LoginFailure("wrong version number", Certificate(true)), false,
       "the server's certificate does not name 127.0.0.1, the host of url: use the name it holds, "
       "or give the server a certificate for 127.0.0.1"},
      {"a configured CA that does not sign it",
       LoginFailure("no alternative certificate subject name matches", Certificate(false)), true,
       "ca_cert_file is set, and it does not sign this server's certificate"},
      {"no configured CA", LoginFailure("Empty reply from server", Certificate(false)), false,
       "if a private CA signs the server's certificate, name its PEM bundle in ca_cert_file under "
       "[tarn_velo]; SSL_CERT_FILE works too, but GARM then trusts only that bundle for its own "
       "requests as well"},
      {"https to a plain server",
       LoginFailure("SSL certificate problem: unable to get local issuer certificate",
                    Protocol(false)),
       true, "the server does not speak TLS: use http://, or the port that serves https"},
      {"http to a TLS server", LoginFailure("wrong version number", Protocol(true)), false,
       "the server speaks TLS: use https://"},
      {"no detail, whatever the words",
       LoginFailure("SSL certificate problem: self-signed certificate; wrong version number",
                    nullptr),
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The host passed here is the one the name mismatch hints must repeat, so changing it means
    // changing those expected texts as well.
    EXPECT_EQ(ConnectionHint(c.err, "127.0.0.1", c.ca_cert_file), c.hint);
  }
}

}  // namespace
}  // namespace cli
