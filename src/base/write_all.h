// Writing a whole text to a file descriptor, unbuffered, so that nothing is
// lost when the process ends right after.
#pragma once

#include <string_view>

namespace base {

// Writes text to fd, going on after short writes and interruptions; gives
// up silently on an error (a closed or full output must not change a run).
void WriteAll(int fd, std::string_view text);

}  // namespace base
