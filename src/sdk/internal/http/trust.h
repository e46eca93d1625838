// Where the certificates that verify a server come from: SSL_CERT_FILE and
// SSL_CERT_DIR, else the first CA bundle or directory the system has.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sdk::http {

// The places a system keeps its trusted CA certificates, tried in order.
struct CALocations {
  std::vector<std::string> Bundles;  // PEM files
  std::string Directory;             // a hashed directory, tried after every bundle
};

// Debian/Ubuntu, Fedora/RHEL (two), openSUSE and Alpine bundles, then
// /etc/ssl/certs.
CALocations SystemCALocations();

enum class CASourceKind { kSSLCertFile, kSSLCertDir, kSystemBundle, kSystemDirectory };

// "SSL_CERT_FILE", "SSL_CERT_DIR", "system bundle" or "system directory".
std::string_view CASourceKindName(CASourceKind kind);

struct CASource {
  CASourceKind Kind;
  std::string Path;
};

// What verification trusts: a bundle, a directory, or both when both
// variables are set. Whatever is absent is not consulted at all.
struct CATrust {
  std::optional<CASource> Bundle;
  std::optional<CASource> Directory;
};

// The trust for the given variable values (empty: unset): SSL_CERT_FILE
// and SSL_CERT_DIR as given; with neither, the first bundle of where that
// exists, else its directory. Fails, naming SSL_CERT_FILE, when nothing is
// found.
base::Result<CATrust> FindCACertificates(const CALocations& where, std::string_view cert_file,
                                         std::string_view cert_dir);
// The same with the variables read from the environment.
base::Result<CATrust> FindCACertificates(const CALocations& where);

// "SSL_CERT_FILE /path", "system bundle /etc/ssl/cert.pem", or both parts
// joined by ", ".
std::string DescribeCATrust(const CATrust& trust);

}  // namespace sdk::http
