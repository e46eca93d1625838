// The one place that the build's version text reaches: only this file
// includes it, so a new commit compiles nothing else again.
#include "provider/version.h"

#include "version_text.h"

namespace provider {

std::string_view Version() { return GARM_PROVIDER_VERSION; }

}  // namespace provider
