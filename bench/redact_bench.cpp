// Masking the run's secrets (a password with its login, two tokens, a
// bearer token) in what a run writes: a large log line of JSON with
// escapes and no secret in it, an error answer of 64 KiB that echoes
// the secrets in many encodings, and the hostile shapes of a platform that
// chooses a long bearer token and answers with a long error text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "mask/redactor.h"

namespace {

mask::Redactor& Secrets() {
  static mask::Redactor* r = [] {
    auto* secrets = new mask::Redactor;
    secrets->AddLogin("garm", "p\u00e4ssw/\u00f6rd+1 z");
    secrets->Add("rt-s3cret-bench-runner-token");
    secrets->Add("eyJhbGciOiJIUzI1NiJ9.eyJpbnN0YW5jZSI6ImJlbmNoIn0.c2lnbmVk");
    secrets->Add("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    return secrets;
  }();
  return *r;
}

// A pod's JSON as the log shows it: 50 containers of 30 variables, values
// with escapes, percent signs and pluses (so every view is made).
std::string LargeLogLine() {
  std::string line = "Executing CreateInstance with PodSpec {\"containers\":[";
  for (int c = 0; c < 50; ++c) {
    if (c) line += ',';
    line += R"({"name":"c)" + std::to_string(c) + R"(","env":[)";
    for (int e = 0; e < 30; ++e) {
      if (e) line += ',';
      line += R"({"name":"VAR_)" + std::to_string(e) + R"(","value":"a\u003cb\/c 50%+)" +
              std::to_string(c * 100 + e) + R"("})";
    }
    line += "]}";
  }
  return line + "]}\n";
}

std::string EchoedErrorText() {
  std::string text = "failed to run command: API error: ";
  while (text.size() < (64 << 10)) {
    text +=
        R"({\"password\":\"p\\u00E4ssw\\/\\u00f6rd+1 z\",\"basic\":\"Z2FybTpww6Rzc3cvw7ZyZCsxIHo=\",)"
        R"(\"runner\":\"rt%2Ds3cret-bench-runner-token\",\"other\":\"nothing to see here\"} )";
  }
  return text;
}

void Mask(benchmark::State& state, const std::string& text,
          const mask::Redactor& secrets = Secrets()) {
  for (auto _ : state) {
    std::string copy = text;
    secrets.Apply(copy);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_MaskLargeLogLineWithoutSecrets(benchmark::State& state) { Mask(state, LargeLogLine()); }
void BM_MaskEchoedErrorText(benchmark::State& state) { Mask(state, EchoedErrorText()); }

BENCHMARK(BM_MaskLargeLogLineWithoutSecrets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskEchoedErrorText)->Unit(benchmark::kMicrosecond);

// The hostile shapes: kRun is a token "b" + "a"... in a text of "a" only
// (every position ends a near-match of all but one byte), kPeriodic the same
// with a period of two ("c" + "abab..." in "abab..."), kNear a token of mixed
// letters in a text of copies of it whose last byte differs.
enum Shape : std::int64_t { kRun, kPeriodic, kNear };

std::string NearToken(std::size_t size) {
  std::string token;
  std::uint32_t x = 12345;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789-_";
  while (token.size() < size) {
    x = x * 1103515245 + 12345;
    token += kLetters[(x >> 16) % (sizeof kLetters - 1)];
  }
  return token;
}

void BM_MaskHostile(benchmark::State& state) {
  const auto text_size = static_cast<std::size_t>(state.range(0));
  const auto secret_size = static_cast<std::size_t>(state.range(1));
  std::string secret, text;
  if (state.range(2) == kRun) {
    secret = "b" + std::string(secret_size - 1, 'a');
    text.assign(text_size, 'a');
  } else if (state.range(2) == kPeriodic) {
    while (text.size() < text_size) text += "ab";
    secret = "c" + text.substr(0, secret_size - 1);
  } else {
    secret = NearToken(secret_size);
    std::string near = secret;
    near.back() = '.';
    while (text.size() < text_size) text += near + " ";
    text.resize(text_size);
  }
  mask::Redactor secrets;
  secrets.Add(secret);
  Mask(state, text, secrets);
}

void HostileShapes(benchmark::internal::Benchmark* b) {
  for (std::int64_t shape : {kRun, kPeriodic, kNear}) {
    for (std::int64_t text : {64 << 10, 1 << 20}) {
      for (std::int64_t secret : {8, 256, 8 << 10, 64 << 10, 256 << 10}) {
        b->Args({text, secret, shape});
      }
    }
  }
}

BENCHMARK(BM_MaskHostile)
    ->ArgNames({"text", "secret", "shape"})
    ->Apply(HostileShapes)
    ->Unit(benchmark::kMillisecond);

}  // namespace
