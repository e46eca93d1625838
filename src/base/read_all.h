// Reading a file descriptor to its end within a bound: the configuration
// files and standard input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace base {

// The error of an input over its bound.
const Error& ErrInputTooLarge();

struct ReadOptions {
  // What is read, in the words of a failed read: "read NAME: reason".
  std::string_view name;
  // The most that the text may hold: past it, ErrInputTooLarge. One byte
  // more than this is read, to tell an input over the bound from one that
  // fills it, and never more.
  std::size_t limit = 0;
  // The size expected (a regular file's), taken as room up front.
  std::size_t size_hint = 0;
  // When set, cancelling it ends the wait for input with ErrContextCanceled.
  const OperationContext* ctx = nullptr;
};

// Reads fd to its end.
Result<std::string> ReadAll(int fd, const ReadOptions& options);

}  // namespace base
