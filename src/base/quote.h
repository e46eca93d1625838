// Go's %q rendering of a text: a double-quoted, escaped string literal.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string Quote(std::string_view s);

// s with %q's escapes for every rune that is not printable (control bytes,
// invalid UTF-8, format characters), but no quotes around it and quote
// marks and backslashes as they are: foreign text for a terminal that must
// not move the cursor, clear the screen or start a line of its own.
std::string EscapeUnprintable(std::string_view s);

}  // namespace base
