// A base URL's scheme and host as libcurl reads them, and which hosts are
// this machine's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/message.h"
#include "testing/status_matchers.h"

namespace http {
namespace {

using ::testing::AllOf;
using ::testing::Field;
using testing_support::ErrorIs;
using testing_support::IsOkAndHolds;

TEST(ParseURL, AbsoluteHTTPAndHTTPSURLsWithAHostOnly) {
  struct Case {
    std::string url, scheme, host;  // scheme "" for a failure
  } cases[] = {
      {"https://tarnvelo.example/api", "https", "tarnvelo.example"},
      {"HTTP://user:pw@127.0.0.1:8080/", "http", "127.0.0.1"},
      {"https://[::1]:9443", "https", "::1"},
      {"tarnvelo.example:443", "", ""},
      {"127.0.0.1:8080", "", ""},
      {"ftp://tarnvelo.example", "", ""},
      {"https:/tarnvelo.example", "", ""},
      {"https://", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.scheme.empty()) {
      // Only a non-empty error text is required, so its wording can change.
      EXPECT_THAT(ParseURL(c.url), ErrorIs(::testing::Not(::testing::IsEmpty())));
    } else {
      EXPECT_THAT(ParseURL(c.url), IsOkAndHolds(AllOf(Field(&URLParts::Scheme, c.scheme),
                                                      Field(&URLParts::Host, c.host))));
    }
  }
}

TEST(IsLoopbackHost, LocalhostAndLoopbackAddresses) {
  for (const char* host :
       {"localhost", "LOCALHOST", "api.localhost", "127.0.0.1", "127.8.9.10", "::1"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"tarnvelo.example", "localhost.example", "128.0.0.1", "10.0.0.1", "::2",
                           "", "127.0.0.1.example"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace http
