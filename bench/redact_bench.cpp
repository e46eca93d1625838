// Masking the run's secrets (a password with its login, two tokens, a
// bearer token) in what a run writes: a large log line of JSON with
// escapes and no secret in it, and an error answer of 64 KiB that echoes
// the secrets in many encodings.
#include <benchmark/benchmark.h>

#include <string>

#include "base/redact.h"

namespace {

base::Redactor& Secrets() {
  static base::Redactor* r = [] {
    auto* secrets = new base::Redactor;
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

void Mask(benchmark::State& state, const std::string& text) {
  const base::Redactor& secrets = Secrets();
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

}  // namespace
