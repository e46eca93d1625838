// The release executable in a root as bare as GARM's busybox image: busybox,
// the provider, its two files and what the case adds. Names are resolved
// from /etc/hosts alone and certificates found only where the case put them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture.h"

namespace e2e {

using testing_support::WriteFile;
namespace {

namespace fs = std::filesystem;

class ChrootTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    const char* binary = std::getenv("GARM_PROVIDER_TEST_BINARY");
    // An empty variable counts as unset. GTEST_SKIP leaves SetUp here, and GoogleTest then does
    // not run the test body, so no case meets a half-built root.
    if (binary == nullptr || *binary == '\0') {
      GTEST_SKIP() << "runs the static executable that GARM_PROVIDER_TEST_BINARY names "
                      "(./run test sets it after ./run release)";
    }
    ASSERT_TRUE(fs::exists("/bin/busybox")) << "install busybox-static";
    root_ = dir_ + "/root";
    for (const char* d : {"/bin", "/opt/garm/providers.d", "/etc/garm", "/var/log/garm", "/tmp"})
      fs::create_directories(root_ + d);
    fs::copy_file("/bin/busybox", root_ + "/bin/busybox");
    // The link target is relative, so it leads to the busybox beside it both inside the root and
    // from outside.
    fs::create_symlink("busybox", root_ + "/bin/sh");
    fs::copy_file(binary, root_ + "/opt/garm/providers.d/garm-provider-tarnvelo");
  }

  // The configuration inside the root, for the platform at url, with the
  // line ca_cert_file = "<ca_cert_file>" when one is given.
  void WriteRootConfig(const std::string& url, const std::string& ca_cert_file = "") {
    config_path_ = "/etc/garm/provider.toml";
    log_path_ = root_ + "/var/log/garm/provider.log";
    WriteFile(root_ + config_path_,
              "log_file = \"/var/log/garm/provider.log\"\n"
              "credentials_file = \"/etc/garm/credentials.toml\"\n"
              "[tarn_velo]\nurl = \"" +
                  url + "\"\n" +
                  (ca_cert_file.empty() ? "" : "ca_cert_file = \"" + ca_cert_file + "\"\n") +
                  "organization = \"ci-org\"\nregion = \"EU\"\n"
                  "default_flavor = \"tv.medium\"\n"
                  "[tarn_velo.cloudlet]\norganization = \"cloudlet-op\"\nname = \"fra-1\"\n");
    WriteFile(root_ + "/etc/garm/credentials.toml",
              std::string("username = \"garm\"\npassword = \"") + kPassword + "\"\n");
  }

  std::string Port() const { return std::to_string(EmulatorPort()); }

  // A runner created, listed and deleted through the root's provider.
  void Cycle(const std::map<std::string, std::string>& env = {}) {
    // The bootstrap name has a capital letter. The creation answers with a prefixed, lower-case
    // name, while the listing gives garm-chroot1, and that listed name is the one the deletion
    // uses.
    auto created = Run("CreateInstance", env, BootstrapJSON("garm-Chroot1", kPoolID));
    ASSERT_EQ(created.exit_status, 0) << created.err;
    EXPECT_NE(created.out.find(R"("name":"garm-0a1b2c3d-garm-chroot1")"), std::string::npos)
        << created.out;
    auto listed = Run("ListInstances", env);
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_NE(listed.out.find(R"("name":"garm-chroot1")"), std::string::npos) << listed.out;
    // The copy keeps the caller's certificate variables, without which the deletion over HTTPS
    // would lose its trust anchor.
    auto env_delete = env;
    env_delete["GARM_INSTANCE_ID"] = "garm-chroot1";
    auto deleted = Run("DeleteInstance", env_delete);
    ASSERT_EQ(deleted.exit_status, 0) << deleted.err;
    // Asked of the emulator directly rather than through the provider: both the instance and its
    // app must be gone.
    EXPECT_TRUE(InstanceNames().empty());
    EXPECT_TRUE(AppNames().empty());
  }

  // The emulator on HTTPS; its certificate's path outside the root.
  std::string StartTLS() {
    std::string cert = StartTLSEmulator();
    // StartTLSEmulator has already written the ordinary configuration outside the root; this
    // replaces it with one the provider can open from inside.
    WriteRootConfig("https://127.0.0.1:" + Port());
    return cert;
  }
};

TEST_F(ChrootTest, ByAddress) {
  StartEmulator();
  WriteRootConfig("http://127.0.0.1:" + Port());
  Cycle();
}

TEST_F(ChrootTest, ByHostNameFromEtcHosts) {
  StartEmulator();
  // The name exists only in this file, so reaching the emulator proves that the provider read the
  // root's own hosts file.
  WriteFile(root_ + "/etc/hosts", "127.0.0.1 localhost\n127.0.0.1 tarnvelo.test\n");
  WriteRootConfig("http://tarnvelo.test:" + Port());
  Cycle();
}

TEST_F(ChrootTest, CertificateFromSslCertFile) {
  std::string cert = StartTLS();
  fs::create_directories(root_ + "/certs");
  fs::copy_file(cert, root_ + "/certs/private-ca.pem");
  // The variable holds the path without root_, since the provider opens it from inside.
  Cycle({{"SSL_CERT_FILE", "/certs/private-ca.pem"}});
}

// GARM's image keeps its own trust store; the provider's CA is in its
// configuration, named relative to it.
TEST_F(ChrootTest, CertificateFromCaCertFile) {
  std::string cert = StartTLS();
  fs::copy_file(cert, root_ + "/etc/garm/private-ca.pem");
  WriteRootConfig("https://127.0.0.1:" + Port(), "private-ca.pem");
  Cycle();
}

TEST_F(ChrootTest, CertificateFromSslCertDirAlone) {
  std::string cert = StartTLS();
  std::string dir = root_ + "/certs/hashed";
  fs::create_directories(dir);
  // A hashed directory as c_rehash makes it: <subject hash>.0
  fs::copy_file(cert, dir + "/" + ca_->HashedName());
  // SSL_CERT_FILE stays out of the environment given here, so the directory lookup has to find the
  // certificate by its hashed file name.
  Cycle({{"SSL_CERT_DIR", "/certs/hashed"}});
}

TEST_F(ChrootTest, CertificateAtAlpineBundlePath) {
  std::string cert = StartTLS();
  fs::create_directories(root_ + "/etc/ssl");
  fs::copy_file(cert, root_ + "/etc/ssl/cert.pem");
  // No variable is passed: the provider has to look at this path of its own accord.
  Cycle();
}

TEST_F(ChrootTest, NoCertificateAnywhere) {
  StartTLS();
  auto listed = Run("ListInstances");
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_TRUE(listed.out.empty());
  EXPECT_NE(listed.err.find("SSL_CERT_FILE"), std::string::npos) << listed.err;
  // The handshake fails before any HTTP request is sent, so not even a login is recorded. The
  // message must still name the variable that would help.
  EXPECT_TRUE(NewRequests().empty());
}

}  // namespace
}  // namespace e2e
