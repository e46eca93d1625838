// Finding the CA certificates: the configured bundle, the trust variables,
// then the usual locations of the Linux distributions, so that a static
// build runs anywhere. What OpenSSL would open is judged here first: a
// named pipe there would hold the exchange in an open that neither the time
// limit nor a signal ends.
#include "http/trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/os_error.h"
#include "base/regular_file.h"

namespace http {
namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

// The markers of the PEM blocks that OpenSSL takes as trusted certificates.
bool HoldsCertificate(std::string_view pem) {
  for (std::string_view marker : {"-----BEGIN CERTIFICATE-----", "-----BEGIN X509 CERTIFICATE-----",
                                  "-----BEGIN TRUSTED CERTIFICATE-----"}) {
    if (pem.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The names OpenSSL opens in a hashed directory: "<hash>.<n>", the
// subject's hash in 8 lower-case hex digits and a count from 0.
bool IsHashedName(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  for (std::size_t i = 9; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Fails on the first hashed entry of dir that is not a regular file of a
// bundle's size; an entry that cannot be reached at all is passed over, as
// OpenSSL passes over it. Gives whether dir exists.
base::Result<bool> CheckHashedDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return base::Fail(base::PathError("open", dir, errno));
  }
  std::unique_ptr<DIR, DirCloser> d(::fdopendir(fd));
  if (!d) {
    int err = errno;
    ::close(fd);
    return base::Fail(base::PathError("open", dir, err));
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d.get());
    if (entry == nullptr) {
      if (errno != 0) return base::Fail(base::PathError("read", dir, errno));
      break;
    }
    std::string_view name(entry->d_name);
    if (!IsHashedName(name)) continue;
    struct stat st {};
    // Through symbolic links, as OpenSSL opens them; stat never waits.
    if (::fstatat(::dirfd(d.get()), entry->d_name, &st, 0) != 0) continue;
    if (auto fit = base::CheckRegularFile(dir + "/" + std::string(name), st, kMaxCAFileSize);
        !fit) {
      return base::Fail(fit.error());
    }
  }
  return true;
}

// Checks every directory of the ':'-separated list. A missing one is passed
// over as OpenSSL does, unless nothing else is trusted: the exchange would
// then fail in words that do not name it.
base::Status CheckHashedDirectories(const std::string& list, bool with_bundle) {
  std::optional<std::string> missing;
  bool found = false;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    auto exists = CheckHashedDirectory(dir);
    if (!exists) return base::Fail(exists.error());
    if (*exists) {
      found = true;
    } else if (!missing) {
      missing = dir;
    }
  }
  if (!found && !with_bundle && missing)
    return base::Fail(base::PathError("open", *missing, ENOENT));
  return {};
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
    case CASourceKind::kCACertFile:
      return "ca_cert_file";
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
  if (trust.Bundle || trust.Directory) return trust;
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

base::Result<CATrust> FindCACertificates(const CALocations& where, const CABundle* configured) {
  if (configured != nullptr) {
    return CATrust{.Bundle = CASource{CASourceKind::kCACertFile, configured->Path}};
  }
  return FindCACertificates(where, Env("SSL_CERT_FILE"), Env("SSL_CERT_DIR"));
}

base::Result<CABundle> ReadCABundle(const std::string& path) {
  // Said with its size, which a read that stops at the bound cannot tell.
  if (struct stat st{}; path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
                        S_ISREG(st.st_mode) &&
                        static_cast<std::uintmax_t>(st.st_size) > kMaxCABundleSize) {
    return base::Fail(
        fmt::format("read {}: file is {} bytes, larger than the {} bytes that a CA "
                    "bundle may hold",
                    path, st.st_size, kMaxCABundleSize));
  }
  auto pem = base::ReadRegularFile(path, kMaxCABundleSize);
  if (!pem) return base::Fail(pem.error());
  if (!HoldsCertificate(*pem)) return base::Fail(path + " holds no PEM certificate");
  return CABundle{.Path = path, .PEM = std::move(*pem)};
}

base::Result<LoadedCATrust> LoadCATrust(const CALocations& where,
                                        const std::shared_ptr<const CABundle>& configured) {
  auto found = FindCACertificates(where, configured.get());
  if (!found) return base::Fail(found.error());
  LoadedCATrust out{.Sources = std::move(*found)};
  if (configured) {
    // Read and checked when the configuration was.
    out.BundlePEM = std::shared_ptr<const std::string>(configured, &configured->PEM);
    return out;
  }
  if (const auto& bundle = out.Sources.Bundle) {
    auto read = ReadCABundle(bundle->Path);
    if (!read) return base::Fail(base::Wrap(CASourceKindName(bundle->Kind), read.error()));
    out.BundlePEM = std::make_shared<const std::string>(std::move(read->PEM));
  }
  if (const auto& dir = out.Sources.Directory) {
    if (auto st = CheckHashedDirectories(dir->Path, out.BundlePEM != nullptr); !st) {
      return base::Fail(base::Wrap(CASourceKindName(dir->Kind), st.error()));
    }
  }
  return out;
}

std::string DescribeCATrust(const CATrust& trust) {
  std::string out;
  for (const auto& source : {trust.Bundle, trust.Directory}) {
    if (!source) continue;
    if (!out.empty()) out += ", ";
    out += CASourceKindName(source->Kind);
    out += ' ';
    out += source->Path;
  }
  return out;
}

}  // namespace http
