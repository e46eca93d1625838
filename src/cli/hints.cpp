// One hint per cause: a certificate for another host, a ca_cert_file that
// does not sign the server's certificate, a certificate no CA the system
// trusts signs, and the two protocol mismatches.
#include "cli/hints.h"

#include "tarnvelo/v2/connection.h"

namespace cli {
namespace {

// SSL_CERT_FILE reaches the provider only from GARM's own environment,
// where Go reads it as the one bundle GARM trusts for GitHub too.
constexpr std::string_view kPrivateCAHint =
    "if a private CA signs the server's certificate, name its PEM bundle in ca_cert_file under "
    "[tarn_velo]; SSL_CERT_FILE works too, but GARM then trusts only that bundle for its own "
    "requests as well";

std::string NameMismatchHint(const tarnvelo::v2::CertificateNotVerified& cert,
                             std::string_view host) {
  const std::string url_host(host);
  if (cert.names.empty()) {
    return "the server's certificate does not name " + url_host +
           ", the host of url: use the name it holds, or give the server a certificate for " +
           url_host;
  }
  std::string names;
  for (const auto& name : cert.names) names += (names.empty() ? "" : ", ") + name;
  return "the server's certificate names " + names + ", not " + url_host +
         ", the host of url: use one of those names in url, or give the server a certificate "
         "for " +
         url_host;
}

}  // namespace

std::string ConnectionHint(const base::Error& err, std::string_view host, bool ca_cert_file) {
  if (const auto* cert = base::As<tarnvelo::v2::CertificateNotVerified>(err)) {
    if (cert->name_mismatch) return NameMismatchHint(*cert, host);
    if (ca_cert_file) return "ca_cert_file is set, and it does not sign this server's certificate";
    return std::string(kPrivateCAHint);
  }
  if (const auto* protocol = base::As<tarnvelo::v2::ProtocolMismatch>(err)) {
    return protocol->server_speaks_tls
               ? "the server speaks TLS: use https://"
               : "the server does not speak TLS: use http://, or the port that serves https";
  }
  return "";
}

}  // namespace cli
