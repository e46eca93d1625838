// The shared test support itself: status checks that print the error's
// text, temporary directories, child processes, certificates, log capture.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/log.h"
#include "testing/certificates.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

base::Result<int> Broken() { return base::Fail(base::Wrap("outer words", base::Error("boom"))); }

TEST(StatusMatchers, PassOnAValueAndPrintTheErrorsText) {
  base::Result<int> seven = 7;
  base::Status done;
  EXPECT_OK(seven);
  ASSERT_OK(done);
  EXPECT_THAT(seven, IsOk());
  EXPECT_THAT(Broken(), Not(IsOk()));
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(Broken()) << "the case", "outer words: boom");
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(Broken()) << "the case", "the case");
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(Broken(), IsOk()),
                          "which holds the error: outer words: boom");
  EXPECT_FATAL_FAILURE(ASSERT_OK(Broken()), "outer words: boom");
  EXPECT_EQ(::testing::PrintToString(seven), "ok: 7");
  EXPECT_EQ(::testing::PrintToString(Broken()), "error: outer words: boom");
}

TEST(StatusMatchers, MatchTheValueOrTheErrorsText) {
  base::Result<int> seven = 7;
  EXPECT_THAT(seven, IsOkAndHolds(7));
  EXPECT_THAT(seven, Not(IsOkAndHolds(8)));
  EXPECT_THAT(Broken(), Not(IsOkAndHolds(7)));
  EXPECT_THAT(Broken(), ErrorIs(HasSubstr("boom")));
  EXPECT_THAT(Broken(), ErrorIs("outer words: boom"));
  EXPECT_THAT(Broken(), Not(ErrorIs(HasSubstr("bang"))));
  EXPECT_THAT(seven, Not(ErrorIs(::testing::_)));
  EXPECT_THAT(base::Status(), Not(ErrorIs(::testing::_)));
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(Broken(), IsOkAndHolds(7)),
                          "which holds the error: outer words: boom");
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(Broken(), ErrorIs(HasSubstr("bang"))),
                          "whose text is \"outer words: boom\"");
}

TEST(ScopedTempDir, HoldsFilesUntilItGoes) {
  std::string path;
  {
    ScopedTempDir dir("support-test");
    path = dir.path();
    EXPECT_THAT(path, HasSubstr("support-test-"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::string file = dir.WriteFile("a.txt", std::string("one\0two", 7));
    EXPECT_EQ(file, dir.Path("a.txt"));
    EXPECT_EQ(ReadFile(file), std::string("one\0two", 7));
    std::filesystem::create_directory(dir.Path("sub"));
    WriteFile(dir.Path("sub/b.txt"), "b");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ReadFile(path + "/a.txt"), "");
}

TEST(RunChild, GivesTheEnvironmentAndInputAndReadsBackEverything) {
  auto ran = RunChild({
      .argv = {"/bin/sh", "-c", R"(printf '%s|%s|' "$ONLY" "$HOME"; cat; echo oops >&2; exit 3)"},
      .env = {{"ONLY", "this"}, {"PATH", "/usr/bin:/bin"}},
      .stdin_text = "fed",
  });
  EXPECT_EQ(ran.exit_status, 3);
  EXPECT_EQ(ran.out, "this||fed");
  EXPECT_EQ(ran.err, "oops\n");
  EXPECT_EQ(ran.max_rss_kib, 0);

  auto joined = RunChild({.argv = {"/bin/sh", "-c", "echo a; echo b >&2"},
                          .inherit_environment = true,
                          .stderr_to_stdout = true});
  EXPECT_EQ(joined.out, "a\nb\n");
  EXPECT_EQ(joined.err, "");
}

TEST(RunChild, MeasuresPeakMemoryAndReportsSignalsAndFailuresToStart) {
  auto measured = RunChild({.argv = {"/bin/sh", "-c", "exit 4"}, .measure_memory = true});
  EXPECT_EQ(measured.exit_status, 4);
  EXPECT_GT(measured.max_rss_kib, 0);

  pid_t seen = -1;
  auto killed = RunChild(
      {.argv = {"/bin/sh", "-c", "kill -TERM $$"}, .on_start = [&](pid_t pid) { seen = pid; }});
  EXPECT_EQ(killed.exit_status, -1);
  EXPECT_GT(seen, 0);

  auto missing = RunChild({.argv = {"/nonexistent/program"}});
  EXPECT_EQ(missing.exit_status, -1);
  EXPECT_THAT(missing.err, HasSubstr("/nonexistent/program"));
}

TEST(RunningChild, ReadsItsOutputAndStopsIt) {
  // A server stand-in: it runs until it is stopped.
  auto child = RunningChild::Start({"/bin/sh", "-c", "echo ready; exec sleep 600"});
  ASSERT_OK(child);
  char buf[6] = {};
  ASSERT_EQ(::read(child->stdout_fd(), buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "ready\n");
  EXPECT_EQ(child->Stop(SIGTERM), 128 + SIGTERM);
  EXPECT_EQ(child->Stop(SIGTERM), -1);
}

TEST(TestCertificateAuthority, SignsServerCertificatesForTheirHosts) {
  ScopedTempDir dir;
  TestCertificateAuthority ca(dir.path());
  ServerCertificate server = ca.IssueServerCertificate();
  ServerCertificate named = ca.IssueServerCertificate({"api.localhost"});
  EXPECT_EQ(server.cert, dir.Path("127.0.0.1.pem"));
  EXPECT_EQ(named.key, dir.Path("api.localhost.key"));
  EXPECT_THAT(ReadFile(server.key), HasSubstr("-----BEGIN PRIVATE KEY-----"));

  auto load = [](const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "r"),
                                                         std::fclose);
    return std::unique_ptr<X509, decltype(&X509_free)>(
        f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  };
  auto root = load(ca.cert()), leaf = load(server.cert), other = load(named.cert);
  ASSERT_TRUE(root && leaf && other);
  EXPECT_EQ(X509_check_ip_asc(leaf.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(leaf.get(), "localhost", 0, 0, nullptr), 0);
  EXPECT_EQ(X509_check_host(other.get(), "api.localhost", 0, 0, nullptr), 1);

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_add_cert(store.get(), root.get());
  for (X509* cert : {leaf.get(), other.get(), root.get()}) {
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  }
  EXPECT_THAT(ca.HashedName(), ::testing::MatchesRegex("[0-9a-f]{8}\\.0"));
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(root.get()));
  EXPECT_EQ(ca.HashedName(), hash);
}

TEST(LogCapture, ReadsBackWhatWasLogged) {
  LogCapture log;
  base::log::Print("first");
  base::log::Printf("second {}", 2);
  EXPECT_THAT(log.Text(), ::testing::MatchesRegex(".* first\n.* second 2\n"));
}

}  // namespace
}  // namespace testing_support
