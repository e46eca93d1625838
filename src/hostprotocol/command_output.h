// What a command prints on standard output: a text, or the instance list of
// ListInstances, which is written piece by piece instead of as one text.
#pragma once

#include <string>
#include <variant>

#include "hostprotocol/instance_list.h"

namespace hostprotocol {

class CommandOutput {
 public:
  CommandOutput(std::string text) : value_(std::move(text)) {}
  CommandOutput(InstanceList list) : value_(std::move(list)) {}

  // Writes all of it to fd: 0, or the errno of the write that failed.
  int WriteTo(int fd) const;
  // All of it as one text.
  std::string Text() const;

 private:
  std::variant<std::string, InstanceList> value_;
};

}  // namespace hostprotocol
