// Keys and certificates made in the process with OpenSSL: no openssl tool
// and no shell, and the same kind of certificate for every test.
#include "testing/certificates.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace testing_support {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Builds one extension from OpenSSL's text syntax and appends it to cert. Returns false if the
// value cannot be parsed or the extension cannot be added.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells OpenSSL which certificates to read: "hash" is computed from cert's public
  // key, and "keyid:always" takes the key identifier from issuer. Both must be in place before the
  // call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so ext is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for key with common name cn, valid from an hour ago for a
// day: an authority's, self-signed, when issuer is null, else a server's for
// alt_names (none when empty).
CertPtr NewCertificate(EVP_PKEY* key, const std::string& cn, long serial, X509* issuer,
                       EVP_PKEY* issuer_key, const std::string& alt_names) {
  CertPtr cert(X509_new(), X509_free);
  X509* c = cert.get();
  X509_NAME* subject = X509_get_subject_name(c);
  // The chain stops at the first failure, and its order matters. The public key is set before the
  // subject key identifier is hashed from it, and the CN is added before a self-signed certificate
  // copies its subject as issuer.
  bool ok =
      X509_set_version(c, 2) == 1 &&  // v3
      ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600) != nullptr &&
      X509_set_pubkey(c, key) == 1 &&
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1 &&
      AddExtension(c, issuer != nullptr ? issuer : c, NID_subject_key_identifier, "hash");
  if (ok && issuer == nullptr) {
    ok = AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // The authority key identifier is copied from the issuer's subject key identifier, so the issuer
  // must already have that extension; the common steps above add it to every certificate.
  if (ok && issuer != nullptr) {
    ok = AddExtension(c, issuer, NID_authority_key_identifier, "keyid:always") &&
         AddExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(c, issuer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(c, issuer, NID_ext_key_usage, "serverAuth") &&
         (alt_names.empty() || AddExtension(c, issuer, NID_subject_alt_name, alt_names));
  }
  // Signing comes last because the signature covers all the fields and extensions. Without an
  // issuer_key the certificate is signed with its own key. A failure marks the test as failed but
  // does not stop it, and cert is still returned.
  if (!ok || X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    ADD_FAILURE() << "cannot make a certificate for " << cn;
  }
  return cert;
}

// "IP:127.0.0.1" or "DNS:api.localhost".
std::string SubjectAltName(const std::vector<std::string>& hosts) {
  std::string names;
  for (const auto& host : hosts) {
    in_addr v4{};
    in6_addr v6{};
    // Whatever inet_pton cannot parse as an IPv4 or IPv6 address is taken for a DNS name.
    bool ip =
        inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    names += (names.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + host;
  }
  return names;
}

// Writes whichever of cert and key is not null, replacing an existing file. The key is written
// unencrypted, since no cipher is passed.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f != nullptr;
  if (ok && cert != nullptr) ok = PEM_write_X509(f, cert) == 1;
  if (ok && key != nullptr) {
    ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  }
  // Output is buffered, so a write error may show only when the file is closed. The file is closed
  // even after an earlier failure.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace

// The authority's signing pair. cert stays null until the constructor has made it, and the issuing
// methods check for that.
struct TestCertificateAuthority::Keys {
  KeyPtr key{EVP_EC_gen("P-256"), EVP_PKEY_free};
  CertPtr cert{nullptr, X509_free};
};

// cert_ is built from dir_ because dir has already been moved from, so dir_ must be initialised
// first. Only the certificate goes to disk; the private key stays in memory.
TestCertificateAuthority::TestCertificateAuthority(std::string dir, std::string_view name)
    : dir_(std::move(dir)), cert_(dir_ + "/" + std::string(name) + ".pem"), keys_(new Keys) {
  if (keys_->key == nullptr) {
    ADD_FAILURE() << "cannot make a key for " << name;
    return;
  }
  keys_->cert =
      NewCertificate(keys_->key.get(), std::string(name), serial_++, nullptr, nullptr, "");
  WritePem(cert_, keys_->cert.get(), nullptr);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

// The file name under which OpenSSL looks up an authority in a certificate directory: the subject
// hash as at least eight hex digits, then ".0". A hash of 0x1a2b3c gives "001a2b3c.0". The
// constructor must have made the certificate.
std::string TestCertificateAuthority::HashedName() const {
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(keys_->cert.get()));
  return name;
}

ServerCertificate TestCertificateAuthority::IssueServerCertificate(
    const std::vector<std::string>& hosts) {
  // The first host names both the certificate and its files, so issuing again for the same first
  // host overwrites the earlier pair.
  std::string cn = hosts.empty() ? "localhost" : hosts.front();
  ServerCertificate files{.cert = dir_ + "/" + cn + ".pem", .key = dir_ + "/" + cn + ".key"};
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (key == nullptr || keys_->cert == nullptr) {
    ADD_FAILURE() << "cannot make a key for " << cn;
    // The paths are returned even though nothing was written; the recorded test failure is the
    // only sign.
    return files;
  }
  // With no hosts, the alternative name falls back to "DNS:localhost", matching the CN. Each
  // certificate takes the next serial_, so serials under one authority differ.
  CertPtr cert = NewCertificate(key.get(), cn, serial_++, keys_->cert.get(), keys_->key.get(),
                                SubjectAltName(hosts.empty() ? std::vector{cn} : hosts));
  WritePem(files.cert, cert.get(), nullptr);
  WritePem(files.key, nullptr, key.get());
  return files;
}

// Names the host in the CN alone, with no alternative names, for clients that must not accept a CN
// as the host name. It uses the same file paths as IssueServerCertificate would for this host, so
// the later call replaces the earlier files.
ServerCertificate TestCertificateAuthority::IssueCommonNameCertificate(const std::string& host) {
  ServerCertificate files{.cert = dir_ + "/" + host + ".pem", .key = dir_ + "/" + host + ".key"};
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (key == nullptr || keys_->cert == nullptr) {
    ADD_FAILURE() << "cannot make a key for " << host;
    return files;
  }
  CertPtr cert =
      NewCertificate(key.get(), host, serial_++, keys_->cert.get(), keys_->key.get(), "");
  WritePem(files.cert, cert.get(), nullptr);
  WritePem(files.key, nullptr, key.get());
  return files;
}

}  // namespace testing_support
