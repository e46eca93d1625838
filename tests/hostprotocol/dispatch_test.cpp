// Dispatching commands to the provider: which operation runs with which
// arguments, the output text, and the words around errors.
#include <gtest/gtest.h>

#include "hostprotocol/host_environment.h"
#include "testing/status_matchers.h"

namespace hostprotocol {
namespace {

// Records every call; fails every operation when fail is set.
class RecordingProvider : public InstanceProvider {
 public:
  // One entry for each call, in call order, with the arguments in the text, so a test can compare
  // operation and arguments at once.
  std::vector<std::string> calls;
  // Read by Give and Done after the call has been recorded, so a failing operation still shows in
  // calls.
  std::optional<base::Error> fail;
  // The answer of both CreateInstance and GetInstance. kInfoJson below spells out its JSON, so the
  // two must change together.
  InstanceInfo info{.provider_id = "garm-pool1234-r1",
                    .name = "garm-pool1234-r1",
                    .os_type = "linux",
                    .os_arch = "amd64",
                    .status = "running"};
  InstanceList list;
  // Ends in a newline so that a test can tell whether the text is passed on unchanged.
  std::string version = "v1.2.3\n";

  base::Result<InstanceInfo> CreateInstance(const base::OperationContext&,
                                            const InstanceBootstrap& b) override {
    // Records the raw text of the extra specs, which shows that dispatching hands them over
    // without reformatting.
    calls.push_back("CreateInstance(" + b.name + "," + b.extra_specs.text + ")");
    return Give(info);
  }
  base::Status DeleteInstance(const base::OperationContext&, const std::string& id) override {
    calls.push_back("DeleteInstance(" + id + ")");
    return Done();
  }
  base::Result<InstanceInfo> GetInstance(const base::OperationContext&,
                                         const std::string& id) override {
    calls.push_back("GetInstance(" + id + ")");
    return Give(info);
  }
  // Returns a plain string and has no way to report an error, so fail has no effect on it; the
  // test of wrapped errors leaves this command out for that reason.
  std::string GetVersion(const base::OperationContext&) override {
    calls.push_back("GetVersion()");
    return version;
  }
  base::Result<InstanceList> ListInstances(const base::OperationContext&,
                                           const std::string& pool) override {
    calls.push_back("ListInstances(" + pool + ")");
    return Give(list);
  }
  base::Status RemoveAllInstances(const base::OperationContext&) override {
    calls.push_back("RemoveAllInstances()");
    return Done();
  }
  base::Status Start(const base::OperationContext&, const std::string& id) override {
    calls.push_back("Start(" + id + ")");
    return Done();
  }
  base::Status Stop(const base::OperationContext&, const std::string& id, bool force) override {
    // The flag is written out as a word because the caller's choice of force is itself under test.
    calls.push_back("Stop(" + id + "," + (force ? "true" : "false") + ")");
    return Done();
  }

 private:
  // Shared by the operations that return a value, for InstanceInfo and InstanceList alike; value
  // is copied into the result, so the provider's own member stays as it was.
  template <class T>
  base::Result<T> Give(const T& value) {
    if (fail) return base::Fail(*fail);
    return value;
  }
  // The counterpart of Give for operations that return no value; the empty braces are success.
  base::Status Done() {
    if (fail) return base::Fail(*fail);
    return {};
  }
};

// Fills the environment with values that differ from each other, so a command that passes the
// wrong one shows in the recorded call: the pool is "pool-7", the instance "garm-pool1234-r1" and
// the bootstrap name "r1". The space in "{ }" would be lost if the specs were parsed and
// rewritten.
HostEnvironment Env(std::string command, std::string version = "") {
  HostEnvironment env;
  env.InterfaceVersion = std::move(version);
  env.Command = std::move(command);
  env.ControllerID = "ctrl";
  env.PoolID = "pool-7";
  env.ProviderConfigFile = "/etc/garm/tarnvelo.toml";
  env.InstanceID = "garm-pool1234-r1";
  env.BootstrapParams.name = "r1";
  env.BootstrapParams.extra_specs.text = "{ }";
  return env;
}

// The members of RecordingProvider's info that are set, in output order; the empty ones, such as
// os_name, are absent.
constexpr const char* kInfoJson =
    R"({"provider_id":"garm-pool1234-r1","name":"garm-pool1234-r1","os_type":"linux",)"
    R"("os_arch":"amd64","status":"running"})";

TEST(Dispatch, CallsTheOperationAndWritesItsOutput) {
  struct Case {
    // Commands without an output field expect empty text, as for deleting, stopping and starting.
    // StopInstance expects force to be true, which the environment doesn't set.
    std::string command, call, output;
  } cases[] = {
      {.command = "CreateInstance", .call = "CreateInstance(r1,{ })", .output = kInfoJson},
      {.command = "DeleteInstance", .call = "DeleteInstance(garm-pool1234-r1)"},
      {.command = "GetInstance", .call = "GetInstance(garm-pool1234-r1)", .output = kInfoJson},
      {.command = "ListInstances", .call = "ListInstances(pool-7)", .output = "[]"},
      {.command = "RemoveAllInstances", .call = "RemoveAllInstances()"},
      {.command = "StopInstance", .call = "Stop(garm-pool1234-r1,true)"},
      {.command = "StartInstance", .call = "Start(garm-pool1234-r1)"},
      {.command = "GetVersion", .call = "GetVersion()", .output = "v1.2.3\n"},
  };
  for (const auto& c : cases) {
    // An empty interface version must behave just as "v0.1.0" does.
    for (std::string version : {"", "v0.1.0"}) {
      // A new provider for each round, so calls holds this round's entries alone.
      RecordingProvider provider;
      base::OperationContext ctx;
      auto out = Env(c.command, version).DispatchCommand(ctx, provider);
      ASSERT_OK(out) << c.command;
      EXPECT_EQ(out->Text(), c.output) << c.command;
      // Compares the whole vector, so an extra call fails as well as a wrong one.
      EXPECT_EQ(provider.calls, std::vector<std::string>{c.call}) << c.command;
    }
  }
}

TEST(Dispatch, ListInstancesWritesEveryRecord) {
  RecordingProvider provider;
  provider.list.Add("a", "", "running");
  provider.list.Add("", "b<", "");
  base::OperationContext ctx;
  auto out = Env("ListInstances").DispatchCommand(ctx, provider);
  ASSERT_OK(out);
  EXPECT_EQ(out->Text(), R"([{"provider_id":"a","status":"running"},{"name":"b\u003c"}])");
}

// A failure gets words in front that name the operation, followed by the provider's text
// unchanged: "failed to stop instance: " and then "boom: resource not found".
TEST(Dispatch, WrapsOperationErrors) {
  const base::Error cause("boom: resource not found");
  struct Case {
    std::string command, words;
  } cases[] = {
      {"CreateInstance", "failed to create instance in provider: "},
      {"DeleteInstance", "failed to delete instance from provider: "},
      {"GetInstance", "failed to get instance from provider: "},
      {"ListInstances", "failed to list instances from provider: "},
      {"RemoveAllInstances", "failed to destroy environment: "},
      {"StopInstance", "failed to stop instance: "},
      {"StartInstance", "failed to start instance: "},
  };
  for (const auto& c : cases) {
    RecordingProvider provider;
    provider.fail = cause;
    base::OperationContext ctx;
    auto out = Env(c.command).DispatchCommand(ctx, provider);
    ASSERT_FALSE(out.has_value()) << c.command;
    EXPECT_EQ(out.error().Text(), c.words + "boom: resource not found");
    // The cause must stay reachable through the wrapping, so callers can recognise it without
    // comparing text.
    EXPECT_TRUE(base::Is(out.error(), cause)) << c.command;
    // One call means that a failed operation is not tried again.
    EXPECT_EQ(provider.calls.size(), 1u);
  }
}

// The version is judged before the command. GetSupportedInterfaceVersions is an invalid command
// under an empty version, as the next test shows, yet here it gets the message about the version.
TEST(Dispatch, InterfaceV011IsRefusedForEveryCommand) {
  for (const char* command :
       {"CreateInstance", "DeleteInstance", "GetInstance", "ListInstances", "RemoveAllInstances",
        "StopInstance", "StartInstance", "GetVersion", "ValidatePoolInfo", "GetConfigJSONSchema",
        "GetExtraSpecsJSONSchema", "GetSupportedInterfaceVersions"}) {
    RecordingProvider provider;
    base::OperationContext ctx;
    auto out = Env(command, "v0.1.1").DispatchCommand(ctx, provider);
    ASSERT_FALSE(out.has_value()) << command;
    EXPECT_EQ(out.error().Text(),
              "provider does not implement the provider interface of version v0.1.1; set "
              "interface_version = \"v0.1.0\" under [provider.external] in GARM's "
              "configuration");
    // The refusal must come before the provider is touched, or a command could change instances
    // and still report an error.
    EXPECT_TRUE(provider.calls.empty()) << command;
  }
}

// Names are matched with regard to case, so "getversion" is not GetVersion. An empty command is
// refused in the same way, and its message ends after the colon and the space.
TEST(Dispatch, CommandOutsideTheTable) {
  for (const char* command : {"GetSupportedInterfaceVersions", "getversion", ""}) {
    RecordingProvider provider;
    base::OperationContext ctx;
    auto out = Env(command).DispatchCommand(ctx, provider);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Text(), std::string("invalid command: ") + command);
    EXPECT_TRUE(provider.calls.empty());
  }
}

}  // namespace
}  // namespace hostprotocol
