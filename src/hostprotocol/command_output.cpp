// Writing a command's output.
#include "hostprotocol/command_output.h"

#include "base/write_all.h"

namespace hostprotocol {

// Both methods branch on the alternative the variant holds: a string is used as it stands, a list
// is serialised by InstanceList.
int CommandOutput::WriteTo(int fd) const {
  if (const auto* text = std::get_if<std::string>(&value_)) return base::WriteAll(fd, *text);
  int err = 0;
  std::get<InstanceList>(value_).WriteJson([&](std::string_view piece) {
    // err holds the latest piece's result, 0 once written.
    err = base::WriteAll(fd, piece);
    return err == 0;
  });
  return err;
}

std::string CommandOutput::Text() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  return std::get<InstanceList>(value_).ToJson();
}

}  // namespace hostprotocol
