// The version of this provider as the build stamped it: what GetVersion
// reports, --version prints and every request's User-Agent carries.
#pragma once

#include <string_view>

namespace provider {

// The CMake variable GARM_PROVIDER_VERSION ("v0.0.0-unknown" unless the
// build sets it).
std::string_view Version();

}  // namespace provider
