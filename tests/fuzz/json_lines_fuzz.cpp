// A body of JSON values one after another, as the platform streams them. The
// values handed out must be the body itself, in order, with only white space
// between them, and each must be JSON on its own; batches of whole lines must
// give what reading line by line gives, and pieces that cut the values what
// the whole body gives. The tolerant reader, which takes the texts that
// simdjson refuses, must read whatever simdjson reads to the same values.
#include <string>

#include "fuzz_check.h"
#include "json/lines.h"
#include "json/reader.h"

namespace {

bool OnlySpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A canonical description of a value, as deep as simdjson reads.
std::string Describe(const json::Value& v, int depth = 0) {
  using json::Kind;
  if (depth > 1100) return "...";
  switch (v.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return v.GetBool() ? "true" : "false";
    case Kind::kString:
      return "s:" + std::string(v.GetString());
    case Kind::kNumber: {
      auto i = v.GetInt64();
      auto u = v.GetUint64();
      double d = v.GetDouble();
      return "n:" + v.NumberText() + "/" + (i ? std::to_string(*i) : "-") + "/" +
             (u ? std::to_string(*u) : "-") + "/" + std::string(reinterpret_cast<char*>(&d), 8);
    }
    case Kind::kArray: {
      std::string out = "[" + std::to_string(v.ElementCount());
      v.ForEachElement([&](const json::Value& item) { out += " " + Describe(item, depth + 1); });
      return out + "]";
    }
    case Kind::kObject: {
      std::string out = "{";
      v.ForEachMember([&](std::string_view key, const json::Value& item) {
        out += " " + std::string(key) + "=" + Describe(item, depth + 1);
      });
      return out + "}";
    }
  }
  return "?";
}

// The body as one text: both readers take it or refuse it alike.
void CompareReaders(std::string_view text) {
  json::Parser either, tolerant;
  auto a = either.Parse(text);
  auto b = tolerant.ParseTolerant(text);
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (a) {
    FUZZ_CHECK(Describe(*a) == Describe(*b));
    FUZZ_CHECK(b->ToJson().size() <= text.size());
  } else {
    FUZZ_CHECK(a.error().Text() == b.error().Text());
  }
}

// Every value a reader with the given window hands out (its place in the
// body and what it holds) and its error. A window of nothing holds no whole
// line, so that reader parses line by line.
std::string ReadAll(std::string_view body, std::size_t window) {
  std::string out;
  json::JSONLineReader reader(window);
  auto st = reader.Finish(body, [&](std::string_view raw, const json::Value& v) -> base::Status {
    out += std::to_string(raw.data() - body.data()) + "+" + std::to_string(raw.size()) + " " +
           Describe(v) + "\n";
    return {};
  });
  if (!st) out += "error: " + st.error().Text();
  return out;
}

// Every value that a reader hands out (what it holds) and its error, for
// the body fed in pieces of the given size through a small window.
std::string ReadInPieces(std::string_view body, std::size_t piece) {
  std::string out;
  json::JSONLineReader reader(16);
  auto take = [&](std::string_view raw, const json::Value& v) -> base::Status {
    out += std::string(raw) + " " + Describe(v) + "\n";
    return {};
  };
  base::Status st;
  std::size_t at = 0;
  for (; st && body.size() - at > piece; at += piece)
    st = reader.Write(body.substr(at, piece), take);
  if (st) st = reader.Finish(body.substr(at), take);
  if (!st) out += "error: " + st.error().Text();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::Text(data, size);
  CompareReaders(body);
  json::Parser parser;
  std::size_t pos = 0;
  std::size_t count = 0;
  auto st = json::ParseJSONLines(body, [&](std::string_view raw) -> base::Status {
    FUZZ_CHECK(!raw.empty());
    FUZZ_CHECK(raw.data() >= body.data() && raw.data() + raw.size() <= body.data() + body.size());
    auto at = static_cast<std::size_t>(raw.data() - body.data());
    FUZZ_CHECK(at >= pos);
    FUZZ_CHECK(OnlySpace(body.substr(pos, at - pos)));
    FUZZ_CHECK(parser.Parse(raw).has_value());
    CompareReaders(raw);
    pos = at + raw.size();
    ++count;
    return {};
  });
  if (st) {
    FUZZ_CHECK(OnlySpace(body.substr(pos)));
  } else {
    FUZZ_CHECK(st.error().Text().starts_with("failed to decode JSON line: "));
  }

  std::string by_lines = ReadAll(body, 0);
  FUZZ_CHECK(ReadAll(body, json::JSONLineReader::kDefaultWindow) == by_lines);
  FUZZ_CHECK(ReadAll(body, 64) == by_lines);
  std::string whole = ReadInPieces(body, body.size());
  FUZZ_CHECK(ReadInPieces(body, 1) == whole);
  FUZZ_CHECK(ReadInPieces(body, 7) == whole);

  // A handler's error ends the reading and comes back unchanged.
  if (count > 0) {
    std::size_t seen = 0;
    auto stop = json::ParseJSONLines(body, [&](std::string_view) -> base::Status {
      ++seen;
      return base::Fail("stop here");
    });
    FUZZ_CHECK(seen == 1);
    FUZZ_CHECK(!stop && stop.error().Text() == "stop here");
  }
  return 0;
}
