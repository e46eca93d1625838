// Writing a whole text to a file descriptor, unbuffered, so that nothing is
// lost when the process ends right after.
#pragma once

#include <string_view>

namespace base {

// Writes text to fd, going on after short writes and interruptions. Gives 0,
// or the errno of the write that failed; callers for whom a closed or full
// output must not change a run (the logger, error texts) ignore it.
int WriteAll(int fd, std::string_view text);

}  // namespace base
