// Streamed ShowApp and App-instance answers. The body goes to both decoders;
// every record they hand out must encode, and encode the same after a round
// through the decoder.
#include "fuzz_check.h"
#include "json/codec.h"
#include "tarnvelo/v2/client.h"

namespace {

const tarnvelo::v2::Client& TheClient() {
  static const tarnvelo::v2::Client client =
      tarnvelo::v2::NewClientWithCredentials("http://127.0.0.1", "user", "password");
  return client;
}

template <class T>
void CheckRecords(const std::vector<T>& records) {
  for (const T& record : records) {
    auto text = json::Marshal(record);
    FUZZ_CHECK(text.has_value());
    T again;
    FUZZ_CHECK(json::Unmarshal(*text, again).has_value());
    auto text2 = json::Marshal(again);
    FUZZ_CHECK(text2.has_value() && *text2 == *text);
  }
}

void CheckFailure(const base::Error& err) {
  FUZZ_CHECK(!err.Text().empty());
  if (const auto* api = base::As<tarnvelo::v2::APIError>(err)) {
    FUZZ_CHECK(err.Text().starts_with("API error: "));
    FUZZ_CHECK(api->StatusCode != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::Response resp{.StatusCode = 200, .Body = std::string(fuzz::Text(data, size))};
  auto apps = TheClient().parseStreamingResponse(resp);
  if (apps) {
    CheckRecords(*apps);
  } else {
    CheckFailure(apps.error());
  }
  auto instances = TheClient().parseStreamingAppInstanceResponse(resp);
  if (instances) {
    CheckRecords(*instances);
  } else {
    CheckFailure(instances.error());
  }
  return 0;
}
