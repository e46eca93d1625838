// Answers that never end, or only after far more than a run should keep:
// streams of message lines, and a body that trickles where none is read.
// The real executable must stay small and end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "recording_platform.h"
#include "watchdog.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::StartsWith;

// The peak of a run that reads a stream of messages without end.
constexpr long kPeakBoundKiB = kSanitizerFactor * 64 * 1024;

// 256 MiB of message lines, 4000 bytes of text each: four times the bound
// on the run's whole memory, and a count of lines that a test knows.
constexpr int kLinesPerBlock = 256;
constexpr int kBlocks = 256;
constexpr std::size_t kMessageLength = 4000;
constexpr int kMessageLines = kLinesPerBlock * kBlocks;

// Streams the lines, then tail, as the answer to path; the other calls get
// what a creation and a listing need.
http::testing::TestServer::Handler MessageFlood(const std::string& path, const std::string& tail) {
  auto block = std::make_shared<std::string>();
  for (int i = 0; i < kLinesPerBlock; ++i) {
    *block += R"({"data":{"message":")" + std::string(kMessageLength, 'm') + "\"}}\n";
  }
  auto minimal = MinimalPlatform();
  return [=](const httplib::Request& req, httplib::Response& res) {
    if (req.path != path) return minimal(req, res);
    res.set_chunked_content_provider(
        "application/json", [block, tail, n = 0](std::size_t, httplib::DataSink& sink) mutable {
          if (n == kBlocks) {
            sink.write(tail.data(), tail.size());
            sink.done();
            return true;
          }
          ++n;
          return sink.write(block->data(), block->size());
        });
  };
}

class EndlessAnswers : public ProviderTest {};

// A listing and a creation whose answers hold line after line of messages:
// the run keeps the first of them and counts the rest, and its peak stays
// far below what the answer holds.
TEST_F(EndlessAnswers, MessageLinesWithoutNumberKeepTheRunSmall) {
  // Under an emulator (qemu-user for arm64) the run's memory is not
  // measured; what it prints still is.
  const char* emulator = std::getenv("GARM_PROVIDER_TEST_EMULATOR");
  measure_memory_ = emulator == nullptr || *emulator == '\0';
  // The first 16 messages fit in 64 KiB and the 17th is cut to the room
  // left; the rest and the marker are counted.
  const std::string cut = std::string(65536 - 16 * kMessageLength, 'm') + "... (cut at " +
                          std::to_string(65536 - 16 * kMessageLength) + " of " +
                          std::to_string(kMessageLength) + " bytes)\",";
  const std::string counted =
      "\"(" + std::to_string(kMessageLines - 17 + 1) + " more messages not kept)\"]}\n";
  struct Case {
    std::string command, path, tail;
    int exit_status;
    std::string out;
  } cases[] = {
      {"ListInstances", "/api/v1/auth/ctrl/ShowAppInst", "", 0, "[]"},
      {"CreateInstance", "/api/v1/auth/ctrl/CreateAppInst", R"({"data":{"message":"CreateError"}})",
       1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    http::testing::TestServer platform(MessageFlood(c.path, c.tail));
    WriteConfig(platform.URL());
    auto res = c.command == "CreateInstance" ? Create("garm-flooded") : Run(c.command);
    EXPECT_EQ(res.exit_status, c.exit_status) << res.err.substr(0, 400);
    EXPECT_EQ(res.out, c.out);
    if (c.exit_status != 0) {
      EXPECT_THAT(res.err, StartsWith("failed to run command: failed to create instance in "
                                      "provider: CreateAppInstance failed to parse response: "
                                      "API error: {\"status_code\":200,\"messages\":[\"mmmm"));
      EXPECT_THAT(res.err, EndsWith(std::string(kMessageLength, 'm') + "\",\"" + cut + counted));
      EXPECT_LT(res.err.size(), 80u * 1024);
    }
    if (measure_memory_) {
      EXPECT_GT(res.max_rss_kib, 0);
      EXPECT_LT(res.max_rss_kib, kPeakBoundKiB);
    }
  }
}

// CreateApp's body is not read: one that trickles a byte a second for ever
// does not hold the creation. The watchdog's bound is below the 30 seconds
// that an exchange may take, so a run that read the body until that limit
// fails the test too.
TEST_F(EndlessAnswers, ATricklingCreateAppBodyDoesNotHoldTheCreation) {
  auto minimal = MinimalPlatform();
  http::testing::TestServer platform([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/v1/auth/ctrl/CreateApp") return minimal(req, res);
    res.set_chunked_content_provider("application/json",
                                     [](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset > 0) std::this_thread::sleep_for(1s);
                                       return sink.write(" ", 1);
                                     });
  });
  WriteConfig(platform.URL());
  Watchdog watchdog(20s, SIGTERM);
  on_start_ = [&](pid_t pid) { watchdog.Watch(pid); };
  auto res = Create("garm-trickled");
  EXPECT_EQ(res.exit_status, 0) << res.err;
  EXPECT_THAT(res.out, StartsWith(R"({"provider_id":"garm-0a1b2c3d-garm-trickled")"));
  EXPECT_THAT(Endpoints(platform), ::testing::ElementsAre("login", "ShowApp", "CreateApp",
                                                          "ShowAppInst", "CreateAppInst"));
}

}  // namespace
}  // namespace e2e
