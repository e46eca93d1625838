// The emulated controller's memory: Apps and App instances per region in
// order of creation, and the requests received. One lock guards it all.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "tarnvelo/v2/types.h"

namespace emulator {

namespace v2 = tarnvelo::v2;

// A complete answer: HTTP status and JSON body.
struct Reply {
  int status = 200;
  std::string body;
};

// {"message": text}
std::string MessageBody(std::string_view text);

// How a CreateAppInst request starts.
struct InstanceCreation {
  enum Outcome { kRefused, kAppMissing, kAccepted } outcome = kRefused;
  Reply refusal;       // kRefused: the whole answer
  std::string reason;  // kAppMissing: the text of the failure result
  std::string region;  // kAccepted: where the new instance is kept
  std::string unique_id;
};

class Store {
 public:
  Store();

  Reply CreateApp(const v2::NewAppInput& in);
  Reply ShowApp(const v2::AppFilter& filter) const;
  Reply DeleteApp(const v2::DeleteAppInput& in);

  // An accepted instance is kept at once with state "CreatePending";
  // FinishAppInst makes it "Ready" (unless it was deleted meanwhile).
  InstanceCreation CreateAppInst(const v2::NewAppInstanceInput& in);
  void FinishAppInst(const std::string& region, const std::string& unique_id);
  // Pending faults replace the state shown, one use per answer.
  Reply ShowAppInst(const v2::AppInstanceFilter& filter, FaultList& faults) const;
  Reply DeleteAppInst(const v2::DeleteAppInstanceInput& in);

  // Counts one request to a platform endpoint.
  void Record(std::string_view endpoint);
  // Everything kept, as one JSON document.
  std::string StateJson() const;
  // Forgets every App, App instance and request.
  void Clear();

 private:
  struct Region {
    std::vector<v2::App> apps;
    std::vector<v2::AppInstance> instances;
  };
  void DropIfEmpty(const std::string& region);

  mutable std::mutex mu_;
  std::map<std::string, Region> regions_;
  std::map<std::string, std::int64_t> counters_;
  std::deque<std::string> requests_;
  std::uint64_t next_id_ = 0;
};

}  // namespace emulator
