// Finding the CA certificates: the trust variables first, then the usual
// locations of the Linux distributions, so that a static build runs anywhere.
#include "sdk/internal/http/trust.h"

#include <sys/stat.h>

#include <cstdlib>

namespace sdk::http {
namespace {

// Chooses the CA certificates used to verify servers and describes that choice as text. The
// two-argument-variable form of FindCACertificates holds the decision and takes the values as
// parameters; the shorter form feeds it from the environment. File system checks apply only to the
// system locations, and a CATrust that is returned has at least one source set.
bool IsFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes, while a dangling link counts
  // as absent.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both give an empty view. The view points into the
  // environment's own storage, so callers copy it before keeping it.
  return v != nullptr ? std::string_view(v) : std::string_view();
}

}  // namespace

CALocations SystemCALocations() {
  return CALocations{
      .Bundles = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                  "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
                  "/etc/ssl/cert.pem"},
      .Directory = "/etc/ssl/certs",
  };
}

std::string_view CASourceKindName(CASourceKind kind) {
  switch (kind) {
    case CASourceKind::kSSLCertFile:
      return "SSL_CERT_FILE";
    case CASourceKind::kSSLCertDir:
      return "SSL_CERT_DIR";
    case CASourceKind::kSystemBundle:
      return "system bundle";
    case CASourceKind::kSystemDirectory:
      return "system directory";
  }
  return "unknown";
}

base::Result<CATrust> FindCACertificates(const CALocations& where, std::string_view cert_file,
                                         std::string_view cert_dir) {
  CATrust trust;
  // A variable that names something missing is still used: the exchange
  // then fails naming that path, rather than trusting something else.
  if (!cert_file.empty()) {
    trust.Bundle = CASource{CASourceKind::kSSLCertFile, std::string(cert_file)};
  }
  if (!cert_dir.empty()) {
    trust.Directory = CASource{CASourceKind::kSSLCertDir, std::string(cert_dir)};
  }
  // One variable is enough to skip the system search: with only SSL_CERT_DIR set, Bundle stays
  // empty and no system bundle is added.
  if (trust.Bundle || trust.Directory) return trust;
  // If only the third and fifth paths exist, the third is returned and the fifth is never checked.
  for (const auto& bundle : where.Bundles) {
    if (IsFile(bundle)) {
      trust.Bundle = CASource{CASourceKind::kSystemBundle, bundle};
      return trust;
    }
  }
  if (!where.Directory.empty() && IsDirectory(where.Directory)) {
    trust.Directory = CASource{CASourceKind::kSystemDirectory, where.Directory};
    return trust;
  }
  return base::Fail(
      "no CA certificates found: set SSL_CERT_FILE to a PEM bundle or SSL_CERT_DIR to a hashed "
      "directory");
}

base::Result<CATrust> FindCACertificates(const CALocations& where) {
  return FindCACertificates(where, Env("SSL_CERT_FILE"), Env("SSL_CERT_DIR"));
}

std::string DescribeCATrust(const CATrust& trust) {
  std::string out;
  // Bundle comes first, and an empty trust gives an empty string.
  for (const auto& source : {trust.Bundle, trust.Directory}) {
    if (!source) continue;
    if (!out.empty()) out += ", ";
    out += CASourceKindName(source->Kind);
    out += ' ';
    out += source->Path;
  }
  return out;
}

}  // namespace sdk::http
