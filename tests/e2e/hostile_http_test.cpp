// The platform's HTTP in shapes that once escaped the run's bounds: a
// redirect loop, a header line past what is read, a certificate for
// another host and the wrong scheme. Each ends the run with words of its
// own, logged as any failure is, and check names it in its report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "testing/temp_dir.h"

namespace e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing_support::ReadFile;

class HostileHTTP : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
    NewRequests();
  }
  std::string EndpointURL(const std::string& name) const {
    return emu_->url() + "/api/v1/" + (name == "login" ? "login" : "auth/ctrl/" + name);
  }
  // check of the test's configuration, by hand as an operator runs it.
  RunResult Check() {
    RunOptions options;
    options.args = {"check", config_path_};
    options.cwd = dir_;
    return RunProvider(options);
  }
};

// Ten redirects are followed; the eleventh fails the attempt, and the
// attempt is not made again: it would go round the same way.
TEST_F(HostileHTTP, ARedirectLoopEndsAfterTenRedirectsAndIsNotRetried) {
  AddFault(R"({"kind":"redirect","count":1000,"endpoint":"ShowAppInst"})");
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.out, "");
  const std::string url = EndpointURL("ShowAppInst");
  EXPECT_EQ(res.err,
            "failed to run command: failed to list instances from provider: ShowAppInstances "
            "failed: HTTP request failed: POST " +
                url + " giving up after 1 attempt(s): Post \"" + url +
                "\": stopped after 10 redirects\n");
  EXPECT_THAT(ReadFile(log_path_), EndsWith(" " + res.err));
  std::vector<std::string> want(12, "ShowAppInst");
  want[0] = "login";
  EXPECT_EQ(NewRequests(), want);
}

// libcurl reads a header line whole, up to 100 KiB: a longer one is a
// failure of its own (once "fatal error: out of memory", with nothing in
// the log and no report from check).
TEST_F(HostileHTTP, AHeaderLinePastWhatIsReadIsAFailureOfItsOwn) {
  const std::string reason =
      "a header line of the answer is longer than 100 KiB, the most that is read";
  AddFault(R"({"kind":"huge_header","bytes":200000,"count":1,"endpoint":"login"})");
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err,
            "failed to run command: failed to list instances from provider: ShowAppInstances "
            "failed: failed to attach auth: failed to get token: Post \"" +
                EndpointURL("login") + "\": " + reason + "\n");
  EXPECT_THAT(ReadFile(log_path_), EndsWith(" " + res.err));

  AddFault(R"({"kind":"huge_header","bytes":200000,"count":1,"endpoint":"login"})");
  auto report = Check();
  EXPECT_EQ(report.exit_status, 1) << report.err;
  EXPECT_THAT(report.out, HasSubstr(reason));
  EXPECT_THAT(report.err, Not(HasSubstr("out of memory")));

  // Within the bound, the header is read and the run goes on.
  AddFault(R"({"kind":"huge_header","bytes":100000,"count":1,"endpoint":"ShowAppInst"})");
  auto listed = Run("ListInstances");
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, "[]");
}

}  // namespace
}  // namespace e2e
