// Checking fault records and handing out their uses.
#include "faults.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/reader.h"

namespace emulator {
namespace {

using base::Fail;

bool IsEndpoint(std::string_view name) {
  return std::find(kEndpoints.begin(), kEndpoints.end(), name) != kEndpoints.end();
}

// Fills in defaults as it checks, which is why it takes the fault by reference: the caller's copy
// is changed. Fields that the fault's kind does not use are not looked at, so a stray "ms" on a
// drop passes.
base::Status Check(Fault& f) {
  if (!f.endpoint.empty() && !IsEndpoint(f.endpoint)) {
    return Fail(fmt::format("unknown endpoint \"{}\"", f.endpoint));
  }
  // FaultList::Take decrements the count without testing that it is set, so this default has to be
  // in place before a fault is armed. A given 0 is not replaced but refused on the next line.
  if (!f.count) f.count = 1;
  if (*f.count < 1) return Fail("count must be at least 1");
  if (f.kind == "status") {
    if (f.status < 200 || f.status > 599) {
      return Fail("a status fault needs a status from 200 to 599");
    }
  } else if (f.kind == "echo") {
    if (f.status < 400 || f.status > 599) {
      return Fail("an echo fault needs a status from 400 to 599");
    }
  } else if (f.kind == "delay") {
    if (f.ms < 1 || f.ms > 600000) return Fail("a delay fault needs ms from 1 to 600000");
  } else if (f.kind == "redirect") {
    // Has to come before the range test, which would refuse the 0 that stands for "not given".
    if (f.status == 0) f.status = 307;
    if (f.status < 301 || f.status > 308) {
      return Fail("a redirect fault needs a status from 301 to 308");
    }
  } else if (f.kind == "huge_header") {
    if (f.bytes < 1 || f.bytes > (64 << 20)) {
      return Fail("a huge_header fault needs bytes from 1 to 67108864");
    }
  } else if (f.kind == "pending") {
    if (f.name.empty()) return Fail("a pending fault needs the App instance name");
    if (f.state.empty()) f.state = "CreatePending";
  } else if (f.kind == "long_message") {
    if (f.line.empty()) f.line = "data";
    if (f.line != "data" && f.line != "result") {
      return Fail("a long_message fault's line is \"data\" or \"result\"");
    }
    // The body is the start of the message, so "bytes" cannot be less than its length: body "abc"
    // needs at least 3. The size is cast to signed because in an unsigned comparison a negative
    // "bytes" would turn huge and pass this half of the test.
    if (f.bytes < static_cast<std::int64_t>(f.body.size()) || f.bytes > (std::int64_t{1} << 32)) {
      return Fail("a long_message fault needs bytes from the body's length to 4 GiB");
    }
  } else if (f.kind != "drop" && f.kind != "cut_stream") {
    return Fail(fmt::format(
        "unknown fault kind \"{}\" (status, echo, delay, drop, cut_stream, long_message, pending, "
        "redirect or huge_header)",
        f.kind));
  }
  return {};
}

bool ForEndpoint(const Fault& f, std::string_view endpoint) {
  return f.endpoint.empty() || f.endpoint == endpoint;
}

}  // namespace

base::Result<std::vector<Fault>> ParseFaults(std::string_view json) {
  json::Parser parser;
  auto root = parser.Parse(json);
  if (!root) return Fail(base::Wrap("invalid fault JSON", root.error()));
  std::vector<Fault> faults;
  json::DecodeState st;
  if (root->kind() == json::Kind::kArray) {
    json::ReadValue(*root, faults, st);
  } else if (root->kind() == json::Kind::kObject) {
    json::ReadValue(*root, faults.emplace_back(), st);
  } else {
    return Fail("a fault is a JSON object, or a list of them");
  }
  if (st.error()) return Fail(base::Wrap("invalid fault", *st.error()));
  // One bad fault refuses the whole list, so a caller never arms half of it.
  for (auto& f : faults) {
    if (auto ok = Check(f); !ok) return Fail(ok.error());
  }
  return faults;
}

void FaultList::Add(const std::vector<Fault>& faults) {
  std::lock_guard lock(mu_);
  faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void FaultList::Clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::vector<Fault> FaultList::Snapshot() const {
  std::lock_guard lock(mu_);
  return faults_;
}

// Runs match with mu_ held, so a predicate must not call back into this FaultList: the mutex is
// not recursive.
template <class Match>
std::optional<Fault> FaultList::Take(Match match) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(faults_.begin(), faults_.end(), match);
  if (it == faults_.end()) return std::nullopt;
  // Copied before the erase below, which would leave the iterator dangling. The copy still carries
  // the count from before this use: with count 2, the first take leaves 1 in the list and the
  // second removes the entry.
  Fault taken = *it;
  if (--*it->count <= 0) faults_.erase(it);
  return taken;
}

// Kept apart from TakeAnswer so that one request can use up a delay and an answer fault together.
// 0 can mean "no delay" because Check refuses ms below 1.
std::int64_t FaultList::TakeDelay(std::string_view endpoint) {
  auto f = Take([&](const Fault& f) { return f.kind == "delay" && ForEndpoint(f, endpoint); });
  return f ? f->ms : 0;
}

std::optional<Fault> FaultList::TakeAnswer(std::string_view endpoint) {
  return Take([&](const Fault& f) {
    return (f.kind == "status" || f.kind == "echo" || f.kind == "drop" || f.kind == "cut_stream" ||
            f.kind == "redirect" || f.kind == "huge_header" || f.kind == "long_message") &&
           ForEndpoint(f, endpoint);
  });
}

std::optional<std::string> FaultList::TakePendingState(std::string_view name) {
  auto f = Take([&](const Fault& f) { return f.kind == "pending" && f.name == name; });
  if (!f) return std::nullopt;
  return f->state;
}

}  // namespace emulator
