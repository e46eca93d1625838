// Streamed ShowApp and App-instance answers. The body goes to both decoders;
// every record they hand out must encode, and encode the same after a round
// through the decoder; and a decoder that cuts each message short judges
// the body as the one that holds it whole.
#include "fuzz_check.h"
#include "json/codec.h"
#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/stream.h"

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

// The verdict on body streamed in pieces of 7 bytes through a decoder that
// cuts each message of a line held past held bytes: the records as JSON, or
// the error's text (an APIError's status: its messages are what the cut
// shortens, and a bound below the 64 KiB kept changes how many fit).
template <class T>
std::string Verdict(std::string_view body, std::size_t held) {
  tarnvelo::v2::internal::Collect<T> records;
  tarnvelo::v2::internal::StreamDecoder<T> decoder(records, 16, held);
  http::Response resp{.StatusCode = 200};
  decoder.Begin(resp);
  for (std::size_t at = 0; at < body.size(); at += 7) {
    if (auto st = decoder.Write(body.substr(at, 7)); !st) {
      resp.BodyError = st.error();
      break;
    }
  }
  auto st = decoder.Finish(resp);
  if (!st) {
    const auto* api = base::As<tarnvelo::v2::APIError>(st.error());
    if (api == nullptr) return "error: " + st.error().Text();
    return "API error " + std::to_string(api->StatusCode);
  }
  std::string out;
  for (const T& r : records.records) out += json::Marshal(r).value_or("?") + "\n";
  return out;
}

template <class T>
void CheckCutsDecideNothing(std::string_view body) {
  const std::string whole = Verdict<T>(body, tarnvelo::v2::internal::kHeldTextBytes);
  FUZZ_CHECK(Verdict<T>(body, 66) == whole);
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
  CheckCutsDecideNothing<tarnvelo::v2::App>(resp.Body);
  CheckCutsDecideNothing<tarnvelo::v2::AppInstance>(resp.Body);
  auto instances = TheClient().parseStreamingAppInstanceResponse(resp);
  if (instances) {
    CheckRecords(*instances);
  } else {
    CheckFailure(instances.error());
  }
  return 0;
}
