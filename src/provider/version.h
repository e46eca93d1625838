// The version of this provider as the build stamped it: what GetVersion
// reports, --version prints and every request's User-Agent carries.
#pragma once

#include <string_view>

namespace provider {

// "v<major>.<minor>.<patch>" of project(VERSION) in CMakeLists.txt; for a
// build that is not of the tagged release, followed by "-dev+g<commit>"
// (and "-dirty" for changed files), cmake/version.cmake says how.
std::string_view Version();

}  // namespace provider
