// Opening the run's log file: a regular file or a character device (such as
// /dev/null), never a file on which a write can wait for ever.
#pragma once

#include <string>

#include "base/error.h"

namespace base {

// The errno of an open that failed, carried by OpenLogFile's error; a file
// that opened but is of a kind a log may not be carries none.
struct OpenErrno : ErrorDetail {
  explicit OpenErrno(int errnum) : errnum(errnum) {}
  int errnum;
};

// Opens path for appending (creating it with mode 0644 when create is set)
// and gives the descriptor, close-on-exec, with blocking writes. The open
// itself never waits (a named pipe without a reader), and what it opened is
// judged by its own descriptor: a named pipe, a socket, a block device or a
// directory is refused, in the words "open PATH: ...".
Result<int> OpenLogFile(const std::string& path, bool create);

}  // namespace base
