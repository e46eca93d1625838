// How a runner's name on the platform is made and recognised (the app name
// "garm-" + a tag that stands for the pool + "-" + lower-cased instance name
// names its App, its App instance and its Deployment), and its state read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace provider {

// The pool's part of every app name: "garm-", a tag that stands for the
// pool, then "-". A pool ID in the canonical lower-case UUID form (GARM's
// pools) gives its first 8 bytes. Any other (GARM's scale sets pass
// "<scale set name>-<entity id>", whose first 8 bytes other scale sets
// share) gives "s" and the first 80 bits of the SHA-256 of the whole ID in
// 16 lower-case base32 characters, 17 in all: no UUID's 8 bytes can be such
// a tag. Fails for an empty pool ID.
base::Result<std::string> PoolNamePrefix(std::string_view pool_id);

// The app name of one runner.
base::Result<std::string> AppName(std::string_view pool_id, std::string_view instance_name);

// Whether an App instance name has the form that AppName makes: "garm-",
// 8 bytes or a scale set's tag, "-" and an instance name.
bool IsRunnerName(std::string_view app_name);

// GARM's own instance name inside an app name: what follows the pool part.
std::string_view InstanceNameOf(std::string_view app_name);

// Whether name ends with the lower-cased instance ID, the test that finds a
// runner's App and App instance from the ID that GARM passes.
bool MatchesInstance(std::string_view name, std::string_view lower_instance_id);

// The status that GARM is told for an App instance's platform state:
// "running" for exactly "Ready", byte for byte, else "unknown".
std::string_view StatusOf(std::string_view state);

// Whether the App instance name belongs to the pool whose names begin with
// pool_prefix (PoolNamePrefix): the selection of ListInstances.
inline bool InPool(std::string_view name, std::string_view pool_prefix) {
  return name.starts_with(pool_prefix);
}

// Whether pool_id has a form that GARM passes: a pool's UUID in the
// canonical lower-case form, or a scale set's "<name>-<entity id>" whose
// entity ID is one.
bool IsGARMPoolID(std::string_view pool_id);

// The canonical lower-case form of a UUID written otherwise (upper-case
// digits, without dashes, in braces, as "urn:uuid:..."), which is how GARM
// passes it; nullopt when pool_id is no UUID.
std::optional<std::string> CanonicalUUID(std::string_view pool_id);

}  // namespace provider
