// A platform that chooses a long bearer token of one letter and answers with
// a long error text of that letter: the masking of the error takes time in
// proportion to the text, so that the run ends at once when it is signalled
// then, and the token is masked in what it writes.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "json/writer.h"
#include "process_probe.h"
#include "watchdog.h"

namespace e2e {

using testing_support::ReadFile;
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The longest that the emulator's HTTP server takes in a request header.
constexpr std::size_t kTokenSize = 8000;

// Whether pid runs and is not yet a zombie waiting to be reaped.
bool Running(pid_t pid) {
  std::string stat = ReadFile(fmt::format("/proc/{}/stat", pid));
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class LongSecrets : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator({"--token-size", std::to_string(kTokenSize)});
  }
};

// The listing fails with a result message of 8 MiB of 'a' that holds the
// token once near its start: searched naively, its masking costs minutes
// that no signal cuts short. SIGTERM comes half a second after the run has
// taken in the start of the answer, and again every 0.1 s until the run has
// ended. The run ends in well under the watchdog's minute with status 1 and
// the error it had, masked (masking linear in the text takes a moment and is
// not cut short; a run signalled before it has read the answer says
// "context canceled").
TEST_F(LongSecrets, ARunSignalledWhileItMasksALongTextEndsAtOnce) {
  const std::string token = "b" + std::string(kTokenSize - 1, 'a');
  const std::string message = std::string(16 << 10, 'a') + token + std::string(8 << 20, 'a');
  json::Writer w;
  w.String(R"({"result":{"message":")" + message + R"(","code":500}})" + "\n");
  AddFault(R"({"kind":"status","status":200,"endpoint":"ShowAppInst","body":)" + w.Take() + "}");

  Watchdog watchdog(std::chrono::seconds(60), SIGKILL);
  std::thread signaller;
  bool reached = false;
  on_start_ = [&](pid_t pid) {
    watchdog.Watch(pid);
    signaller = std::thread([&, pid] {
      reached = WaitForCount("ShowAppInst", 1) && WaitForAnswerTakenIn(pid, EmulatorPort());
      // The whole answer is read in a few milliseconds; SIGTERM then comes
      // every 0.1 s until the run has ended.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      while (Running(pid)) {
        ::kill(pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  };
  auto res = Run("ListInstances");
  signaller.join();
  EXPECT_TRUE(reached);
  EXPECT_FALSE(watchdog.fired());
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_THAT(res.err, StartsWith("failed to run command: failed to list instances from provider: "
                                  "ShowAppInstances "));
  EXPECT_THAT(res.err, AnyOf(HasSubstr("context canceled"), HasSubstr("aaaaxxxxxaaaa")));
  for (const auto& [where, text] : {std::pair{"stderr", res.err}, {"log", ReadFile(log_path_)}}) {
    SCOPED_TRACE(where);
    EXPECT_THAT(text, Not(HasSubstr(token.substr(0, 64))));
  }
}

// Without a signal, the same answer ends the run with the whole error, the
// token masked where it stands.
TEST_F(LongSecrets, ALongTokenInALongErrorTextIsMasked) {
  const std::string token = "b" + std::string(kTokenSize - 1, 'a');
  const std::string message = std::string(32 << 10, 'a') + token + "." + token;
  json::Writer w;
  w.String(R"({"result":{"message":")" + message + R"(","code":500}})" + "\n");
  AddFault(R"({"kind":"status","status":200,"endpoint":"ShowAppInst","body":)" + w.Take() + "}");
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_THAT(res.err, HasSubstr(fmt::format("{}xxxxx.xxxxx\"]", std::string(64, 'a'))));
  EXPECT_THAT(res.err, Not(HasSubstr(token.substr(0, 64))));
  EXPECT_THAT(ReadFile(log_path_), Not(HasSubstr(token.substr(0, 64))));
}

}  // namespace
}  // namespace e2e
