// The controller's rules: what each create, show and delete does to the
// Apps and App instances kept per region.
#include "store.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <utility>

#include "json/writer.h"

namespace emulator {
namespace {

using json::Field;

// How many request names the sequence keeps; older ones are forgotten,
// the counters stay exact.
constexpr std::size_t kMaxRequests = 100000;

// Where every emulated cloudlet is.
constexpr v2::CloudletLoc kCloudletLoc{.Latitude = 50.1109, .Longitude = 8.6821};

// A copy of the store's private Region in a shape the JSON writer can describe: StateJson fills
// it, and the instances appear under "app_instances".
struct RegionState {
  std::vector<v2::App> apps;
  std::vector<v2::AppInstance> app_instances;
};
// The pointer parameter is unnamed and never read; its type alone selects the overload that
// belongs to this struct.
constexpr auto JsonFields(const RegionState*) {
  return std::tuple{Field("apps", &RegionState::apps),
                    Field("app_instances", &RegionState::app_instances)};
}

// The whole answer of StateJson. It owns copies of everything, so it can be turned into JSON
// without the store's lock.
struct StateDoc {
  std::map<std::string, RegionState> regions;
  std::map<std::string, std::int64_t> counters;
  std::vector<std::string> requests;
};
constexpr auto JsonFields(const StateDoc*) {
  return std::tuple{Field("regions", &StateDoc::regions), Field("counters", &StateDoc::counters),
                    Field("requests", &StateDoc::requests)};
}

Reply Refuse(int status, std::string_view text) { return {status, MessageBody(text)}; }

// A 400 naming the first member that is empty.
std::optional<Reply> Missing(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  // Members are checked in the order the caller lists them, so a request lacking both region and
  // app name is told "missing region".
  for (auto [name, value] : members) {
    if (value.empty()) return Refuse(400, fmt::format("missing {}", name));
  }
  return std::nullopt;
}

// Current time in UTC, to the second; the epoch itself would read 1970-01-01T00:00:00Z. That is 20
// characters plus the terminator, which fits the 32-byte buffer.
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // gmtime_r writes into the local tm, where plain gmtime would share one static buffer between
  // threads.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// One {"data": record} line.
template <class T>
void AppendDataLine(std::string& out, const T& record) {
  if (auto line = json::Marshal(v2::Response<T>{.Data = record})) {
    out += *line;
    out += '\n';
  }
}

std::string Describe(const v2::AppKey& k) {
  return fmt::format("app {}/{} version {}", k.Organization, k.Name, k.Version);
}

std::string Describe(const v2::AppInstanceKey& k) {
  return fmt::format("app instance {}/{} on cloudlet {}/{}", k.Organization, k.Name,
                     k.CloudletKey.Organization, k.CloudletKey.Name);
}

// Exact comparison, in contrast to Fits: an empty version equals only another empty version, so an
// App without a version is a separate entry.
bool SameKey(const v2::AppKey& a, const v2::AppKey& b) {
  return a.Organization == b.Organization && a.Name == b.Name && a.Version == b.Version;
}

bool SameKey(const v2::AppInstanceKey& a, const v2::AppInstanceKey& b) {
  return a.Organization == b.Organization && a.Name == b.Name &&
         a.CloudletKey.Organization == b.CloudletKey.Organization &&
         a.CloudletKey.Name == b.CloudletKey.Name;
}

// A filter member matches when it is empty or equal.
bool Fits(const std::string& filter, const std::string& value) {
  // Only the first argument can be a wildcard: an empty filter fits the value "1.0", but the
  // filter "1.0" does not fit an empty value.
  return filter.empty() || filter == value;
}

}  // namespace

std::string MessageBody(std::string_view text) {
  std::string out = R"({"message":)";
  json::AppendQuoted(out, text);
  out += '}';
  return out;
}

Store::Store() {
  // Starting each known endpoint at zero makes it appear in the state document before its first
  // request.
  for (auto name : kEndpoints) counters_[std::string(name)] = 0;
}

Reply Store::CreateApp(const v2::NewAppInput& in) {
  const v2::AppKey& key = in.App.Key;
  if (auto r = Missing({{"region", in.Region},
                        {"app.key.organization", key.Organization},
                        {"app.key.name", key.Name}})) {
    return *r;
  }
  std::lock_guard lock(mu_);
  // This adds the region on first use. The duplicate refusal below can't leave an empty one
  // behind, since the region then holds the App that was found.
  Region& region = regions_[in.Region];
  for (const auto& app : region.apps) {
    if (SameKey(app.Key, key)) {
      return Refuse(409, fmt::format("{} already exists in region {}", Describe(key), in.Region));
    }
  }
  v2::App app = in.App;
  app.msg = {};
  // A creation time sent by the caller is kept; CreateAppInst, by contrast, always sets its own.
  if (app.CreatedAt.empty()) app.CreatedAt = Now();
  region.apps.push_back(std::move(app));
  return {200, "{}"};
}

Reply Store::ShowApp(const v2::AppFilter& filter) const {
  if (auto r = Missing({{"region", filter.Region}})) return *r;
  const v2::AppKey& key = filter.App.Key;
  std::string body;
  std::lock_guard lock(mu_);
  // An unknown region is not an error: the answer is 200 with an empty body, and the lookup adds
  // no region.
  if (auto region = regions_.find(filter.Region); region != regions_.end()) {
    for (const auto& app : region->second.apps) {
      if (Fits(key.Organization, app.Key.Organization) && Fits(key.Name, app.Key.Name) &&
          Fits(key.Version, app.Key.Version)) {
        AppendDataLine(body, app);
      }
    }
  }
  return {200, std::move(body)};
}

Reply Store::DeleteApp(const v2::DeleteAppInput& in) {
  const v2::AppKey& key = in.App.Key;
  if (auto r = Missing({{"region", in.Region},
                        {"app.key.organization", key.Organization},
                        {"app.key.name", key.Name}})) {
    return *r;
  }
  std::lock_guard lock(mu_);
  auto region = regions_.find(in.Region);
  if (region == regions_.end()) {
    return Refuse(404, fmt::format("{} not found in region {}", Describe(key), in.Region));
  }
  auto& apps = region->second.apps;
  auto it =
      std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return SameKey(a.Key, key); });
  if (it == apps.end()) {
    return Refuse(404, fmt::format("{} not found in region {}", Describe(key), in.Region));
  }
  // An App can't be removed while an instance refers to it. The instance's version is the filter
  // here, so an instance on version 1.0 blocks deleting 1.0 but not 2.0, while one with an empty
  // version blocks both.
  for (const auto& inst : region->second.instances) {
    if (inst.AppKey.Organization == key.Organization && inst.AppKey.Name == key.Name &&
        Fits(inst.AppKey.Version, key.Version)) {
      return Refuse(409, fmt::format("{} is in use by {}", Describe(key), Describe(inst.Key)));
    }
  }
  apps.erase(it);
  // Must come after the erase, and the region iterator must not be used afterwards, because this
  // call may remove its map entry.
  DropIfEmpty(in.Region);
  return {200, "{}"};
}

// Ends in one of three ways: refused with a full reply, App missing with a reason text, or
// accepted. After acceptance the caller passes the returned region and unique_id to FinishAppInst.
InstanceCreation Store::CreateAppInst(const v2::NewAppInstanceInput& in) {
  const v2::AppInstance& want = in.AppInst;
  if (auto r =
          Missing({{"region", in.Region},
                   {"appinst.key.organization", want.Key.Organization},
                   {"appinst.key.name", want.Key.Name},
                   {"appinst.key.cloudlet_key.organization", want.Key.CloudletKey.Organization},
                   {"appinst.key.cloudlet_key.name", want.Key.CloudletKey.Name},
                   {"appinst.app_key.organization", want.AppKey.Organization},
                   {"appinst.app_key.name", want.AppKey.Name}})) {
    return {.refusal = *r};
  }
  std::lock_guard lock(mu_);
  Region& region = regions_[in.Region];
  for (const auto& inst : region.instances) {
    if (SameKey(inst.Key, want.Key)) {
      return {.refusal = Refuse(409, fmt::format("{} already exists in region {}",
                                                 Describe(want.Key), in.Region))};
    }
  }
  // The version plays no part in this lookup, so the earliest created App with the same
  // organization and name is chosen. With 1.0 and then 2.0 stored, an instance that names no
  // version gets 1.0.
  auto app = std::find_if(region.apps.begin(), region.apps.end(), [&](const v2::App& a) {
    return a.Key.Organization == want.AppKey.Organization && a.Key.Name == want.AppKey.Name;
  });
  if (app == region.apps.end()) {
    std::string reason = fmt::format("app {}/{} not found in region {}", want.AppKey.Organization,
                                     want.AppKey.Name, in.Region);
    // The region may have been added by the lookup above just for this request; without this call
    // it would stay in the state document with nothing in it. The region reference is invalid
    // afterwards.
    DropIfEmpty(in.Region);
    return {.outcome = InstanceCreation::kAppMissing, .reason = std::move(reason)};
  }
  v2::AppInstance inst = want;
  inst.msg = {};
  if (inst.AppKey.Version.empty()) inst.AppKey.Version = app->Key.Version;
  if (inst.Flavor.Name.empty()) inst.Flavor = app->DefaultFlavor;
  inst.CloudletLoc = kCloudletLoc;
  inst.State = "CreatePending";
  // The counter is raised before use, so the first ID is appinst-000001. Clear doesn't reset it,
  // so a late FinishAppInst for a cleared instance can't match a newer one.
  inst.UniqueID = fmt::format("appinst-{:06}", ++next_id_);
  inst.CreatedAt = Now();
  // The ID is copied out here because the next statement moves the instance away.
  InstanceCreation started{
      .outcome = InstanceCreation::kAccepted, .region = in.Region, .unique_id = inst.UniqueID};
  region.instances.push_back(std::move(inst));
  return started;
}

// Matches by unique ID rather than key, so an instance deleted and recreated under the same key is
// not made ready by the earlier one's call. An unknown region or ID changes nothing.
void Store::FinishAppInst(const std::string& region, const std::string& unique_id) {
  std::lock_guard lock(mu_);
  auto r = regions_.find(region);
  if (r == regions_.end()) return;
  for (auto& inst : r->second.instances) {
    if (inst.UniqueID == unique_id) inst.State = "Ready";
  }
}

Reply Store::ShowAppInst(const v2::AppInstanceFilter& filter, FaultList& faults) const {
  if (auto r = Missing({{"region", filter.Region}})) return *r;
  const v2::AppInstanceKey& key = filter.AppInstance.Key;
  std::string body;
  std::lock_guard lock(mu_);
  if (auto region = regions_.find(filter.Region); region != regions_.end()) {
    for (const auto& inst : region->second.instances) {
      if (!Fits(key.Organization, inst.Key.Organization) || !Fits(key.Name, inst.Key.Name) ||
          !Fits(key.CloudletKey.Organization, inst.Key.CloudletKey.Organization) ||
          !Fits(key.CloudletKey.Name, inst.Key.CloudletKey.Name)) {
        continue;
      }
      // Asked only after the filters match, so instances left out of the answer use up no fault.
      // The state goes into a copy, and the stored instance keeps its own.
      if (auto state = faults.TakePendingState(inst.Key.Name)) {
        v2::AppInstance shown = inst;
        shown.State = std::move(*state);
        AppendDataLine(body, shown);
      } else {
        AppendDataLine(body, inst);
      }
    }
  }
  return {200, std::move(body)};
}

Reply Store::DeleteAppInst(const v2::DeleteAppInstanceInput& in) {
  const v2::AppInstanceKey& key = in.AppInst.Key;
  if (auto r = Missing({{"region", in.Region},
                        {"appinst.key.organization", key.Organization},
                        {"appinst.key.name", key.Name},
                        {"appinst.key.cloudlet_key.organization", key.CloudletKey.Organization},
                        {"appinst.key.cloudlet_key.name", key.CloudletKey.Name}})) {
    return *r;
  }
  std::lock_guard lock(mu_);
  auto region = regions_.find(in.Region);
  if (region != regions_.end()) {
    auto& instances = region->second.instances;
    auto it = std::find_if(instances.begin(), instances.end(),
                           [&](const auto& i) { return SameKey(i.Key, key); });
    if (it != instances.end()) {
      instances.erase(it);
      DropIfEmpty(in.Region);
      return {200, "{}"};
    }
  }
  // Reached both when the region is unknown and when it holds no instance with this key.
  return Refuse(404, fmt::format("{} not found in region {}", Describe(key), in.Region));
}

void Store::Record(std::string_view endpoint) {
  std::lock_guard lock(mu_);
  // A name not seen before gets a new counter, which starts from zero and becomes 1 here.
  ++counters_[std::string(endpoint)];
  requests_.emplace_back(endpoint);
  if (requests_.size() > kMaxRequests) requests_.pop_front();
}

std::string Store::StateJson() const {
  StateDoc doc;
  {
    std::lock_guard lock(mu_);
    for (const auto& [name, region] : regions_) {
      doc.regions[name] = {.apps = region.apps, .app_instances = region.instances};
    }
    doc.counters = counters_;
    doc.requests.assign(requests_.begin(), requests_.end());
  }
  return json::Marshal(doc).value_or("{}");
}

void Store::Clear() {
  std::lock_guard lock(mu_);
  regions_.clear();
  requests_.clear();
  // Counters are zeroed rather than erased, so the endpoint names remain in the state document.
  for (auto& [name, count] : counters_) count = 0;
}

// The caller must already hold mu_; locking it again here would be undefined, as std::mutex is not
// recursive. A region that still has an App or an instance is left alone, as is an unknown name.
void Store::DropIfEmpty(const std::string& region) {
  auto it = regions_.find(region);
  if (it != regions_.end() && it->second.apps.empty() && it->second.instances.empty()) {
    regions_.erase(it);
  }
}

}  // namespace emulator
