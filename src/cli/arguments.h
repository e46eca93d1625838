// The operator's command line: what to do, and the usage text printed for
// --help and after a wrong argument.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cli {

enum class Action { kCheck, kVersion, kHelp };

struct Arguments {
  Action action = Action::kHelp;
  // check only.
  std::string config_file;
  std::optional<std::string> pool_id;
  bool runners = false;
  bool json = false;
};

// The arguments after the program's name. The error says which argument is
// wrong; the caller prints the usage after it.
base::Result<Arguments> ParseArguments(std::span<const std::string_view> args);

std::string_view UsageText();

}  // namespace cli
