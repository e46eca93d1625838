// Which CA certificates verification trusts: the trust variables, then the
// first system location that exists, on locations the test lays out itself.
#include "http/trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "test_server.h"
#include "testing/scoped_env.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace http {
namespace {

using K = CASourceKind;

// Builds a small file tree and runs a table of cases through FindCACertificates, handing it the
// two variable values as arguments instead of setting them in the environment. The later tests
// check the text DescribeCATrust makes of a choice, use that text to compare lookups made with the
// environment set, and pin the list of system locations.
TEST(FindCACertificates, VariablesFirstThenTheFirstSystemLocationThatExists) {
  testing_support::ScopedTempDir tmp;
  const std::string& d = tmp.path();
  std::filesystem::create_directory(d + "/certs");
  // A directory under a bundle's name: a bare existence check would pick it ahead of suse.pem.
  std::filesystem::create_directory(d + "/not-a-file.pem");
  // alpine.pem is created first but listed last below, so only list order can make suse.pem win.
  // The content is no real certificate, and the lookup still has to succeed.
  for (const char* f : {"/alpine.pem", "/suse.pem"}) {
    std::ofstream(d + f) << "PEM";
  }
  // Traced in order: debian.crt is missing, not-a-file.pem is a directory, suse.pem matches, and
  // alpine.pem is not chosen.
  const CALocations all{
      .Bundles = {d + "/debian.crt", d + "/not-a-file.pem", d + "/suse.pem", d + "/alpine.pem"},
      .Directory = d + "/certs"};
  const CALocations dir_only{.Bundles = {d + "/debian.crt"}, .Directory = d + "/certs"};
  const CALocations nothing{.Bundles = {d + "/debian.crt"}, .Directory = d + "/missing"};

  struct Source {
    K kind;
    std::string path;
  };
  // An empty file or dir stands for an unset variable; an empty optional means the result must not
  // have that source.
  struct Case {
    std::string name;
    const CALocations* where;
    std::string file, dir;
    std::optional<Source> bundle, directory;
  };
  // With only the directory variable set, no bundle is expected although suse.pem exists: one
  // variable is enough to rule out the system locations. Likewise a system bundle leaves the
  // directory out, even though certs exists.
  const std::vector<Case> cases = {
      {.name = "file variable, even when missing",
       .where = &all,
       .file = "/nowhere.pem",
       .bundle = Source{K::kSSLCertFile, "/nowhere.pem"}},
      {.name = "directory variable alone",
       .where = &all,
       .dir = d + "/certs",
       .directory = Source{K::kSSLCertDir, d + "/certs"}},
      {.name = "both variables",
       .where = &nothing,
       .file = "/b.pem",
       .dir = "/c",
       .bundle = Source{K::kSSLCertFile, "/b.pem"},
       .directory = Source{K::kSSLCertDir, "/c"}},
      {.name = "first existing regular file",
       .where = &all,
       .bundle = Source{K::kSystemBundle, d + "/suse.pem"}},
      {.name = "directory when no bundle exists",
       .where = &dir_only,
       .directory = Source{K::kSystemDirectory, d + "/certs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto trust = FindCACertificates(*c.where, c.file, c.dir);
    ASSERT_OK(trust);
    for (auto [got, want] :
         {std::pair{&trust->Bundle, &c.bundle}, std::pair{&trust->Directory, &c.directory}}) {
      // Presence must agree before either optional is dereferenced below.
      ASSERT_EQ(got->has_value(), want->has_value());
      if (!want->has_value()) continue;
      EXPECT_EQ((*got)->Kind, (*want)->kind);
      EXPECT_EQ((*got)->Path, (*want)->path);
    }
  }

  // Nothing is set and no listed location exists, which is an error, not an empty result.
  auto none = FindCACertificates(nothing, "", "");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(),
            "no CA certificates found: set SSL_CERT_FILE to a PEM bundle or SSL_CERT_DIR to a "
            "hashed directory");
}

// The sources are built by hand, so no file has to exist. The kind picks the label, and the bundle
// comes before the directory.
TEST(FindCACertificates, DescribesTheChoice) {
  EXPECT_EQ(DescribeCATrust({.Bundle = CASource{K::kSystemBundle, "/etc/ssl/cert.pem"}}),
            "system bundle /etc/ssl/cert.pem");
  EXPECT_EQ(DescribeCATrust({.Bundle = CASource{K::kSSLCertFile, "/a.pem"},
                             .Directory = CASource{K::kSSLCertDir, "/d"}}),
            "SSL_CERT_FILE /a.pem, SSL_CERT_DIR /d");
  EXPECT_EQ(DescribeCATrust({.Directory = CASource{K::kSystemDirectory, "/etc/ssl/certs"}}),
            "system directory /etc/ssl/certs");
}

// A configured bundle stands alone, whatever the variables say.
TEST(FindCACertificates, AConfiguredBundleReplacesEverythingElse) {
  testing_support::ScopedEnv env{{"SSL_CERT_FILE", "/a.pem"}, {"SSL_CERT_DIR", "/d"}};
  const CABundle configured{.Path = "/etc/garm/ca.pem", .PEM = "-----BEGIN CERTIFICATE-----"};
  auto trust = FindCACertificates(SystemCALocations(), &configured);
  ASSERT_OK(trust);
  EXPECT_EQ(DescribeCATrust(*trust), "ca_cert_file /etc/garm/ca.pem");
  // The same lookup without the configured bundle shows that the variables were in effect, so the
  // result above came from precedence.
  auto from_env = FindCACertificates(SystemCALocations());
  ASSERT_OK(from_env);
  EXPECT_EQ(DescribeCATrust(*from_env), "SSL_CERT_FILE /a.pem, SSL_CERT_DIR /d");
}

// Order is part of the contract, since the first existing bundle wins; the whole list is compared,
// so a reordering fails too.
TEST(SystemCALocations, TheUsualDistributionPathsInOrder) {
  auto where = SystemCALocations();
  EXPECT_EQ(where.Bundles,
            (std::vector<std::string>{"/etc/ssl/certs/ca-certificates.crt",
                                      "/etc/pki/tls/certs/ca-bundle.crt",
                                      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                                      "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}));
  EXPECT_EQ(where.Directory, "/etc/ssl/certs");
}

}  // namespace
}  // namespace http
