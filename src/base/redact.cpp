// Masking by marking: every occurrence of every form of every secret marks
// its bytes, and each run of marked bytes becomes one mask. Overlapping
// secrets and secrets inside one another leave nothing of either behind.
#include "base/redact.h"

#include <algorithm>
#include <functional>

#include "base/json_writer.h"
#include "base/quote.h"

namespace base {
namespace {

// The text between the outer quotes of a quoted form.
std::string Inner(std::string_view quoted) {
  if (quoted.size() < 2) return {};
  return std::string(quoted.substr(1, quoted.size() - 2));
}

Redactor& RunSecrets() {
  static Redactor secrets;
  return secrets;
}

}  // namespace

void Redactor::Add(std::string_view secret) {
  if (secret.empty()) return;
  // An error text may hold a JSON answer as a JSON string, so the JSON form
  // appears escaped once more.
  std::string json, json_in_json;
  json::AppendQuoted(json, secret);
  json = Inner(json);
  json::AppendQuoted(json_in_json, json);
  std::unique_lock lock(mu_);
  for (std::string form : {std::string(secret), json, Inner(json_in_json), Inner(Quote(secret))}) {
    if (form.empty() || std::find(forms_.begin(), forms_.end(), form) != forms_.end()) continue;
    forms_.push_back(std::move(form));
  }
}

void Redactor::Apply(std::string& text, std::size_t from) const {
  std::shared_lock lock(mu_);
  // Half-open marked ranges.
  std::vector<std::pair<std::size_t, std::size_t>> marked;
  for (const auto& form : forms_) {
    if (from > text.size() || form.size() > text.size() - from) continue;
    std::boyer_moore_horspool_searcher searcher(form.begin(), form.end());
    auto next = text.cbegin() + static_cast<std::ptrdiff_t>(from);
    for (;;) {
      auto first = searcher(next, text.cend()).first;
      if (first == text.cend()) break;
      std::size_t at = static_cast<std::size_t>(first - text.cbegin());
      // Occurrences may overlap ("aba" in "ababa"); each form's are found in
      // order, so touching ones join at once and a run of them costs one entry.
      if (!marked.empty() && marked.back().first <= at && at <= marked.back().second) {
        marked.back().second = std::max(marked.back().second, at + form.size());
      } else {
        marked.emplace_back(at, at + form.size());
      }
      next = first + 1;
    }
  }
  if (marked.empty()) return;
  std::sort(marked.begin(), marked.end());
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < marked.size();) {
    auto [start, end] = marked[i];
    for (++i; i < marked.size() && marked[i].first <= end; ++i)
      end = std::max(end, marked[i].second);
    out.append(text, pos, start - pos);
    out.append(kMask);
    pos = end;
  }
  out.append(text, pos);
  text = std::move(out);
}

void RegisterSecret(std::string_view secret) { RunSecrets().Add(secret); }

std::string Redact(std::string text) {
  RunSecrets().Apply(text);
  return text;
}

void RedactInPlace(std::string& text, std::size_t from) { RunSecrets().Apply(text, from); }

}  // namespace base
