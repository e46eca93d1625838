// Where the certificates that verify a server come from: a configured
// bundle, SSL_CERT_FILE and SSL_CERT_DIR, else the first CA bundle or
// directory the system has; and reading them without ever waiting on a file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace http {

// The places a system keeps its trusted CA certificates, tried in order.
struct CALocations {
  std::vector<std::string> Bundles;  // PEM files
  std::string Directory;             // a hashed directory, tried after every bundle
};

// Debian/Ubuntu, Fedora/RHEL (two), openSUSE and Alpine bundles, then
// /etc/ssl/certs.
CALocations SystemCALocations();

enum class CASourceKind { kCACertFile, kSSLCertFile, kSSLCertDir, kSystemBundle, kSystemDirectory };

// "ca_cert_file", "SSL_CERT_FILE", "SSL_CERT_DIR", "system bundle" or
// "system directory".
std::string_view CASourceKindName(CASourceKind kind);

struct CASource {
  CASourceKind Kind;
  std::string Path;
};

// What verification trusts: a bundle, a directory, or both when both
// variables are set. Whatever is absent is not consulted at all. A
// directory may be a list of directories joined by ':'.
struct CATrust {
  std::optional<CASource> Bundle;
  std::optional<CASource> Directory;
};

// The most a CA bundle may hold: libcurl takes no larger one (and would
// then trust nothing); the systems' bundles hold a few hundred KiB.
inline constexpr std::size_t kMaxCABundleSize = 8'000'000;
// The most a file of a hashed CA directory may hold.
inline constexpr std::size_t kMaxCAFileSize = 16 << 20;

// A PEM bundle as it was read.
struct CABundle {
  std::string Path;
  std::string PEM;
};

// Reads the bundle at path as the configuration files are read (a regular
// file, opened without waiting) and makes sure that it holds a PEM
// certificate and at most kMaxCABundleSize bytes; a larger one is refused
// with its size.
base::Result<CABundle> ReadCABundle(const std::string& path);

// What verification is handed: the bundle's bytes, read and checked, and
// the directory list, each hashed entry of which (the "<8 hex digits>.<n>"
// files that OpenSSL opens) was found to be a regular file of at most
// kMaxCAFileSize. Nothing of it can block the exchange.
struct LoadedCATrust {
  CATrust Sources;
  std::shared_ptr<const std::string> BundlePEM;  // null: no bundle
};

// The configured bundle when there is one; else FindCACertificates(where)
// read and checked. A failure names the source and the path.
base::Result<LoadedCATrust> LoadCATrust(const CALocations& where,
                                        const std::shared_ptr<const CABundle>& configured);

// The trust for the given variable values (empty: unset): SSL_CERT_FILE
// and SSL_CERT_DIR as given; with neither, the first bundle of where that
// exists, else its directory. Fails, naming SSL_CERT_FILE, when nothing is
// found.
base::Result<CATrust> FindCACertificates(const CALocations& where, std::string_view cert_file,
                                         std::string_view cert_dir);
// The same with the variables read from the environment, behind a
// configured bundle (may be null) that replaces them all.
base::Result<CATrust> FindCACertificates(const CALocations& where,
                                         const CABundle* configured = nullptr);

// "ca_cert_file /path", "SSL_CERT_FILE /path",
// "system bundle /etc/ssl/cert.pem", or both parts
// joined by ", ".
std::string DescribeCATrust(const CATrust& trust);

}  // namespace http
