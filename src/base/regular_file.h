// Reading a small regular file by its path without ever waiting on it: the
// configuration files and the CA certificates.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Why a file of this status is not one to read: a directory, a named pipe,
// a device or a socket, or more than limit bytes. In the words of a failed
// read: "read PATH: not a regular file but a named pipe".
Status CheckRegularFile(std::string_view path, const struct stat& st, std::size_t limit);

// Reads the regular file at path (reached directly or through symbolic
// links, as mounted secrets are) of at most limit bytes. Opening a named
// pipe does not wait for a writer, and a device or a directory is refused
// before anything is read.
Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace base
