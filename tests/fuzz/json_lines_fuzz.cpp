// A body of JSON values one after another, as the platform streams them. The
// values handed out must be the body itself, in order, with only white space
// between them, and each must be JSON on its own.
#include <string>

#include "base/json_reader.h"
#include "fuzz_check.h"
#include "sdk/internal/http/json_lines.h"

namespace {

bool OnlySpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::Text(data, size);
  base::json::Parser parser;
  std::size_t pos = 0;
  std::size_t count = 0;
  auto st = sdk::http::ParseJSONLines(body, [&](std::string_view raw) -> base::Status {
    FUZZ_CHECK(!raw.empty());
    FUZZ_CHECK(raw.data() >= body.data() && raw.data() + raw.size() <= body.data() + body.size());
    auto at = static_cast<std::size_t>(raw.data() - body.data());
    FUZZ_CHECK(at >= pos);
    FUZZ_CHECK(OnlySpace(body.substr(pos, at - pos)));
    FUZZ_CHECK(parser.Parse(raw).has_value());
    pos = at + raw.size();
    ++count;
    return {};
  });
  if (st) {
    FUZZ_CHECK(OnlySpace(body.substr(pos)));
  } else {
    FUZZ_CHECK(st.error().Text().starts_with("failed to decode JSON line: "));
  }

  // A handler's error ends the reading and comes back unchanged.
  if (count > 0) {
    std::size_t seen = 0;
    auto stop = sdk::http::ParseJSONLines(body, [&](std::string_view) -> base::Status {
      ++seen;
      return base::Fail("stop here");
    });
    FUZZ_CHECK(seen == 1);
    FUZZ_CHECK(!stop && stop.error().Text() == "stop here");
  }
  return 0;
}
