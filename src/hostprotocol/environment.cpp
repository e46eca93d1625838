// Reading the GARM_ variables and the bootstrap record, and checking that
// the command has what it needs before anything else runs.
#include "hostprotocol/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/os_error.h"
#include "base/read_all.h"
#include "mask/registry.h"

namespace hostprotocol {
namespace {

// Turns the process's variables and standard input into one HostEnvironment, or into the first
// error met. The interface version is settled first, since it decides whether the extra specs are
// read and which commands and IDs are accepted. The variables follow, then the bootstrap record
// for CreateInstance, and last the validation, which needs the filled record. Variables and
// standard input are reached through HostInput's callbacks, while the configuration file is looked
// up directly.
constexpr std::string_view kCreateInstance = "CreateInstance";

enum class Version { k010, k011 };

// Compares whole strings, so "0.1.1" without the v is refused. An unset variable arrives as "" and
// counts as v0.1.0.
base::Result<Version> SelectVersion(const std::string& value) {
  if (value.empty() || value == "v0.1.0") return Version::k010;
  if (value == "v0.1.1") return Version::k011;
  return base::Fail("unsupported interface version: " + value);
}

base::Error NeedsStdin() {
  return base::Error(std::string(kCreateInstance) + " requires data passed into stdin");
}

base::Result<InstanceBootstrap> ReadBootstrap(const HostInput& input) {
  // Asked before the read, which on a terminal would wait for someone to type.
  if (input.StdinIsTerminal()) return base::Fail(NeedsStdin());
  auto data = input.ReadStdin();
  if (!data) {
    // A failed read says no more than that; a cancelled run and an input
    // over the limit say why.
    if (base::Is(data.error(), base::ErrContextCanceled())) {
      return base::Fail(base::Wrap("failed to copy bootstrap params", data.error()));
    }
    if (base::Is(data.error(), base::ErrInputTooLarge())) {
      return base::Fail(
          "failed to copy bootstrap params: standard input holds more than 64 MiB, the most a "
          "bootstrap record may have");
    }
    return base::Fail("failed to copy bootstrap params");
  }
  // Catches only input without a single byte. The texts {} and null decode to an empty record,
  // which CheckCommand turns down later for its missing name.
  if (data->empty()) return base::Fail(NeedsStdin());
  auto bootstrap = DecodeInstanceBootstrap(*data);
  if (!bootstrap)
    return base::Fail(base::Wrapf("failed to decode instance params: %w", bootstrap.error()));
  // The token lets the runner act towards GARM: no text may show it.
  mask::RegisterSecret(bootstrap->instance_token);
  return bootstrap;
}

bool IsOneOf(const std::string& command, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (command == name) return true;
  }
  return false;
}

// What each command needs beyond the controller ID, in the order checked.
base::Status CheckCommand(const HostEnvironment& env, Version version) {
  const auto& command = env.Command;
  auto need_pool = [&]() -> base::Status {
    if (env.PoolID.empty()) return base::Fail("missing pool ID");
    return {};
  };
  if (command == kCreateInstance) {
    if (env.BootstrapParams.name.empty()) return base::Fail("missing bootstrap params");
    return need_pool();
  }
  if (IsOneOf(command, {"DeleteInstance", "GetInstance", "StartInstance", "StopInstance"})) {
    if (env.InstanceID.empty()) return base::Fail("missing instance ID");
    // Under v0.1.0 the instance ID alone is enough; v0.1.1 asks for the pool ID as well.
    if (version == Version::k011) return need_pool();
    return {};
  }
  if (command == "ListInstances") return need_pool();
  if (IsOneOf(command, {"RemoveAllInstances", "GetVersion"})) return {};
  // Under v0.1.0 these names fall through to the unknown command error. Under v0.1.1 they pass
  // here, but DispatchCommand refuses that version whatever the command.
  if (version == Version::k011 &&
      IsOneOf(command, {"ValidatePoolInfo", "GetConfigJSONSchema", "GetExtraSpecsJSONSchema",
                        "GetSupportedInterfaceVersions"})) {
    return {};
  }
  return base::Fail("unknown GARM_COMMAND: " + command);
}

base::Status Validate(const HostEnvironment& env, Version version) {
  if (env.Command.empty()) return base::Fail("missing GARM_COMMAND");
  if (env.ProviderConfigFile.empty()) return base::Fail("missing GARM_PROVIDER_CONFIG_FILE");
  // lstat: a symbolic link at the end of the path counts as present even
  // when it points nowhere; the configuration loader reports that case.
  struct stat st;
  if (::lstat(env.ProviderConfigFile.c_str(), &st) != 0) {
    return base::Fail(base::Wrapf("error accessing config file: %w",
                                  base::PathError("lstat", env.ProviderConfigFile, errno)));
  }
  if (env.ControllerID.empty()) return base::Fail("missing GARM_CONTROLLER_ID");
  return CheckCommand(env, version);
}

}  // namespace

base::Result<std::string> ReadInput(int fd, const base::OperationContext& ctx, std::size_t limit) {
  return base::ReadAll(fd, {.name = "standard input", .limit = limit, .ctx = &ctx});
}

base::Result<HostEnvironment> ReadHostEnvironment(const HostInput& input) {
  HostEnvironment env;
  env.InterfaceVersion = input.Getenv("GARM_INTERFACE_VERSION");
  auto version = SelectVersion(env.InterfaceVersion);
  // An unsupported version ends the run here, before standard input is touched.
  if (!version) return base::Fail(version.error());

  env.Command = input.Getenv("GARM_COMMAND");
  env.ControllerID = input.Getenv("GARM_CONTROLLER_ID");
  env.PoolID = input.Getenv("GARM_POOL_ID");
  env.ProviderConfigFile = input.Getenv("GARM_PROVIDER_CONFIG_FILE");
  env.InstanceID = input.Getenv("GARM_INSTANCE_ID");
  // Under v0.1.0 the field stays empty even when the variable is set.
  if (*version == Version::k011) env.PoolExtraSpecs = input.Getenv("GARM_POOL_EXTRASPECS");

  // This has to come before Validate, because CheckCommand looks at the record's name. A
  // CreateInstance run with both empty input and no GARM_CONTROLLER_ID therefore reports the
  // input.
  if (env.Command == kCreateInstance) {
    auto bootstrap = ReadBootstrap(input);
    if (!bootstrap)
      return base::Fail(base::Wrapf("failed to get bootstrap params: %w", bootstrap.error()));
    env.BootstrapParams = std::move(*bootstrap);
  }

  if (auto st = Validate(env, *version); !st) {
    return base::Fail(base::Wrapf("failed to validate execution environment: %w", st.error()));
  }
  return env;
}

// The callbacks may hold ctx by reference because they are used only until this call returns.
base::Result<HostEnvironment> ReadHostEnvironment(const base::OperationContext& ctx) {
  return ReadHostEnvironment(HostInput{
      .Getenv =
          [](const char* name) {
            // getenv gives null for an unset variable, and a std::string must not be built from
            // null. Unset and empty look alike to the checks from here on.
            const char* value = std::getenv(name);
            return std::string(value != nullptr ? value : "");
          },
      .ReadStdin = [&ctx] { return ReadInput(STDIN_FILENO, ctx, kMaxBootstrapSize); },
      .StdinIsTerminal = [] { return ::isatty(STDIN_FILENO) == 1; },
  });
}

}  // namespace hostprotocol
