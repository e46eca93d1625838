// The one place that the build's version text reaches: only this file is
// compiled with it, so a new version rebuilds nothing else.
#include "provider/version.h"

#ifndef GARM_PROVIDER_VERSION
#error "GARM_PROVIDER_VERSION is set by src/provider/CMakeLists.txt"
#endif

namespace provider {

std::string_view Version() { return GARM_PROVIDER_VERSION; }

}  // namespace provider
