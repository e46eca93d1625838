// Certificates for HTTPS tests on loopback: a certificate authority made for
// one test and the server certificates it signs, written as PEM files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ServerCertificate {
  std::string cert;  // the certificate's PEM file, for the server
  std::string key;   // its private key's PEM file
};

class TestCertificateAuthority {
 public:
  // A fresh key and self-signed authority certificate with common name
  // name, written to dir/<name>.pem. A failure fails the current test.
  explicit TestCertificateAuthority(std::string dir, std::string_view name = "garm-test-ca");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // The authority's certificate file: what a client trusts.
  const std::string& cert() const { return cert_; }
  // Its file name in a hashed certificate directory: "<subject hash>.0".
  std::string HashedName() const;

  // A server certificate signed by this authority for hosts (IP addresses
  // or DNS names; the first is also its common name), written with its key
  // to dir/<first host>.pem and dir/<first host>.key.
  ServerCertificate IssueServerCertificate(const std::vector<std::string>& hosts = {"127.0.0.1"});
  // One that names host in its common name alone, without subject
  // alternative names, as older certificates do.
  ServerCertificate IssueCommonNameCertificate(const std::string& host);

 private:
  struct Keys;
  std::string dir_;
  std::string cert_;
  std::unique_ptr<Keys> keys_;
  long serial_ = 1;
};

}  // namespace testing_support
