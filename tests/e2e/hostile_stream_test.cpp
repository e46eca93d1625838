// Streamed answers shaped to mislead or to exhaust a run: messages far past
// the bound that an error keeps, a secret where the bound cuts, and result
// lines that do not read as results. The real executable must judge each as
// the failure it is, keep its error text and its memory small, and show no
// part of a secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture.h"
#include "testing/temp_dir.h"

namespace e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Far below the 60 MiB message, which a run that held it would pass.
constexpr long kPeakBoundKiB = kSanitizerFactor * 48 * 1024;
constexpr std::int64_t k60MiB = 60 << 20;

class HostileStreams : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
    const char* emulator = std::getenv("GARM_PROVIDER_TEST_EMULATOR");
    measure_memory_ = emulator == nullptr || *emulator == '\0';
  }
};

constexpr char kCreateFailed[] = "failed to run command: failed to create instance in provider: ";

// A message of any length counts as the failure it is, with its first 64
// KiB kept and its size said, and the run holds none of the rest.
TEST_F(HostileStreams, AMessagePastTheBoundFailsAsOneAndIsKeptCut) {
  struct Case {
    std::string name, endpoint, line;
    std::int64_t bytes;
    std::string err_start;  // after kCreateFailed; empty: the creation succeeds
    std::vector<std::string> requests;
  } cases[] = {
      {"one byte over, on ShowApp",
       "ShowApp",
       "data",
       65537,
       R"(ShowApp failed to parse response: API error: {"status_code":200,"messages":["aaaa)",
       {"login", "ShowApp"}},
      {"60 MiB on ShowApp",
       "ShowApp",
       "data",
       k60MiB,
       R"(ShowApp failed to parse response: API error: {"status_code":200,"messages":["aaaa)",
       {"login", "ShowApp"}},
      {"a 60 MiB result",
       "CreateAppInst",
       "result",
       k60MiB,
       R"(CreateAppInstance failed to parse response: API error: {"status_code":500,"code":"500","messages":["aaaa)",
       {"login", "ShowApp", "CreateApp", "ShowAppInst", "CreateAppInst"}},
      // Progress, however long, is no failure.
      {"60 MiB of progress",
       "CreateAppInst",
       "data",
       k60MiB,
       "",
       {"login", "ShowApp", "CreateApp", "ShowAppInst", "CreateAppInst"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    AddFault(R"({"kind":"long_message","endpoint":")" + c.endpoint + R"(","line":")" + c.line +
             R"(","bytes":)" + std::to_string(c.bytes) + "}");
    const std::string log_before = testing_support::ReadFile(log_path_);
    auto res = Create("garm-long-" + c.line + std::to_string(c.bytes));
    EXPECT_EQ(NewRequests(), c.requests);
    if (measure_memory_) {
      EXPECT_GT(res.max_rss_kib, 0);
      EXPECT_LT(res.max_rss_kib, kPeakBoundKiB);
    }
    if (c.err_start.empty()) {
      EXPECT_EQ(res.exit_status, 0) << res.err.substr(0, 300);
      EXPECT_THAT(res.out, HasSubstr(R"("status":"running")"));
      continue;
    }
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_THAT(res.err, StartsWith(kCreateFailed + c.err_start));
    EXPECT_THAT(res.err, EndsWith(std::string(100, 'a') + "... (cut at 65536 of " +
                                  std::to_string(c.bytes) + " bytes)\"]}\n"));
    EXPECT_LT(res.err.size(), 66u * 1024);
    const std::string log = testing_support::ReadFile(log_path_);
    EXPECT_LT(log.size() - log_before.size(), 70u * 1024);
    EXPECT_THAT(log, HasSubstr("... (cut at 65536 of " + std::to_string(c.bytes) + " bytes)"));
  }
}

// The password stands where the 64 KiB bound cuts a message and a
// refusal's body: it is masked before the cut, so that no start of it is
// shown on standard error or in the log.
TEST_F(HostileStreams, ACutLeavesNoStartOfTheSecret) {
  const std::string secret = kPassword;
  const std::string head = "pa55";
  ASSERT_TRUE(secret.starts_with(head));
  const std::string before(65530, 'a');
  const std::string faults[] = {
      R"({"kind":"long_message","endpoint":"ShowApp","bytes":80000,"body":")" + before + secret +
          "\"}",
      R"({"kind":"long_message","endpoint":"CreateAppInst","line":"result","bytes":2000000,"body":")" +
          before + secret + "\"}",
      R"({"kind":"status","endpoint":"ShowApp","status":403,"body":")" + before + secret +
          std::string(3000, 'b') + "\"}",
      R"({"kind":"status","endpoint":"ShowApp","status":403,"body":")" + before + secret +
          std::string(3 << 20, 'b') + "\"}",
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.substr(0, 60));
    ClearFaults();
    AddFault(fault);
    auto res = Create("garm-secret");
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_THAT(res.err, HasSubstr(std::string(100, 'a') + "xxxxx"));
    EXPECT_THAT(res.err, HasSubstr("... (cut at 65536"));
    EXPECT_THAT(res.err, Not(HasSubstr(head)));
    EXPECT_THAT(testing_support::ReadFile(log_path_), Not(HasSubstr(head)));
  }
}

// A result line whose result does not read as one (a code that is no
// integer, or out of range) fails the creation with the decoding error,
// instead of reading as an empty record and reporting the runner running.
TEST_F(HostileStreams, AResultThatCannotBeReadFailsTheCreation) {
  for (const std::string code : {"500.0", "5e2", "\"500\"", "9223372036854775808"}) {
    SCOPED_TRACE(code);
    ClearFaults();
    const std::string body =
        "{\"data\":{\"message\":\"Creating\"}}\n{\"result\":{\"message\":"
        "\"quota exceeded\",\"code\":" +
        code + "}}\n";
    std::string escaped;
    for (char ch : body) {
      if (ch == '"' || ch == '\\') escaped += '\\';
      escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    }
    AddFault(R"({"kind":"status","endpoint":"CreateAppInst","status":200,"body":")" + escaped +
             "\"}");
    auto res = Create("garm-quota");
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_THAT(res.err, StartsWith(std::string(kCreateFailed) +
                                    "CreateAppInstance failed to parse response: json: cannot "
                                    "unmarshal "));
  }
}

}  // namespace
}  // namespace e2e
