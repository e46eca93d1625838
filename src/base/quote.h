// Go's %q rendering of a text: a double-quoted, escaped string literal.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string Quote(std::string_view s);

}  // namespace base
