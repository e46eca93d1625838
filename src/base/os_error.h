// Operating system errors in the words Go uses for them, such as
// "open /etc/x.toml: no such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The errno's text, starting with a lower-case letter.
std::string ErrnoText(int errnum);

// "op path: reason".
Error PathError(std::string_view op, std::string_view path, int errnum);

}  // namespace base
