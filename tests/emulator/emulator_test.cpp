// The emulator as its clients see it: the built binary, started per test,
// spoken to over loopback HTTP(S).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator_process.h"
#include "json/codec.h"
#include "json/reader.h"
#include "tarnvelo/v2/types.h"
#include "testing/certificates.h"
#include "testing/child_process.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace emulator {
namespace {

namespace v2 = tarnvelo::v2;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The shape of an error answer, as far as the tests read it. JsonFields below ties the member to
// its JSON key; its pointer parameter has no name and is never read, it only picks the overload by
// type.
struct Message {
  std::string message;
};
constexpr auto JsonFields(const Message*) {
  return std::tuple{json::Field("message", &Message::message)};
}

// The part of a login answer that the tests use; Login decodes a 200 body into it.
struct Token {
  std::string token;
};
constexpr auto JsonFields(const Token*) { return std::tuple{json::Field("token", &Token::token)}; }

// The "message" of a JSON error body; fails the test when the body is not one.
std::string MessageOf(const std::string& body) {
  // EXPECT rather than ASSERT, since gtest's fatal assertions need a function that returns void.
  // After a failed decode the caller still gets a string, so its own check on the text usually
  // fails as well.
  Message m;
  EXPECT_TRUE(json::Unmarshal(body, m)) << body;
  return m.message;
}

// The values of a JSON-lines body, each decoded as T.
template <class T>
std::vector<T> Lines(const std::string& body) {
  // Next has three outcomes: an error, which fails the test and ends the loop with what was
  // decoded so far; an empty optional, the normal end; or the text of one value. An empty body
  // therefore gives an empty vector. The element is added before it is decoded, so a value that
  // does not fit T still counts in the size.
  std::vector<T> out;
  json::ValueSplitter split(body);
  for (;;) {
    auto next = split.Next();
    EXPECT_TRUE(next) << body;
    if (!next || !*next) return out;
    EXPECT_TRUE(json::Unmarshal(**next, out.emplace_back())) << **next;
  }
}

// Keeps the order of the answer and any repeated names, so the tests can check the order and tell
// two versions of one App apart by count.
std::vector<std::string> AppNames(const std::string& body) {
  std::vector<std::string> names;
  for (const auto& line : Lines<v2::Response<v2::App>>(body)) names.push_back(line.Data.Key.Name);
  return names;
}

// Runs the emulator with these flags to its end; its output and errors
// together.
testing_support::ChildResult RunToEnd(const std::vector<std::string>& flags) {
  // For runs that are expected to end by themselves. EmulatorProcess::Start reads standard output
  // alone and only up to the first line; here the two outputs are merged, so a message is found
  // whichever of them it was written to.
  std::vector<std::string> argv{EmulatorProcess::BinaryPath()};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return testing_support::RunChild(
      {.argv = std::move(argv), .inherit_environment = true, .stderr_to_stdout = true});
}

// A complete App. Tests rely on the fixed values: "small" has to turn up again as the flavor of an
// instance that asks for none, and the manifest has to come back unchanged.
v2::NewAppInput NewApp(std::string region, std::string org, std::string name,
                       std::string version = "1") {
  return {.Region = std::move(region),
          .App = {.Key = {.Organization = std::move(org),
                          .Name = std::move(name),
                          .Version = std::move(version)},
                  .DefaultFlavor = {.Name = "small"},
                  .DeploymentManifest = R"({"kind":"Deployment"})"}};
}

// The organization is fixed to "o", which is what the tests filter by when they list instances.
v2::AppInstanceKey InstKey(std::string name, std::string cloudlet = "edge-1") {
  return {.Organization = "o",
          .Name = std::move(name),
          .CloudletKey = {.Organization = "co", .Name = std::move(cloudlet)}};
}

// The instance refers to an App with its own organization and name, in version "1". NewApp(region,
// "o", name) with its default version creates the matching App. The App key is copied out before
// key is moved from; the other order would read moved-from strings.
v2::NewAppInstanceInput NewInst(std::string region, v2::AppInstanceKey key) {
  v2::AppKey app{.Organization = key.Organization, .Name = key.Name, .Version = "1"};
  return {.Region = std::move(region), .AppInst = {.Key = std::move(key), .AppKey = app}};
}

// Key fields left empty do not narrow the search, so AppsOf("R1", {}) asks for the whole region.
// The region itself is required.
v2::AppFilter AppsOf(std::string region, v2::AppKey key) {
  return {.App = {.Key = std::move(key)}, .Region = std::move(region)};
}

// As AppsOf, for instances: each empty field, those of the nested cloudlet key included, matches
// anything.
v2::AppInstanceFilter InstsOf(std::string region, v2::AppInstanceKey key) {
  return {.AppInstance = {.Key = std::move(key)}, .Region = std::move(region)};
}

// One emulator process per test, with a client bound to its URL, so no store, fault or token
// carries over between tests. Requests go from Ctrl through CtrlText, which adds the token, to
// PostText. Begin leaves token_ alone, so a test that wants other flags calls it before its first
// controller request; a token kept from before would belong to the process that was replaced.
class EmulatorTest : public ::testing::Test {
 protected:
  // Starts with default flags. A test that calls Begin again replaces this emulator with its own.
  void SetUp() override { Begin({}); }

  void Begin(const std::vector<std::string>& flags) {
    // The client goes before the emulator it points at, and the old process is stopped before the
    // next one starts.
    client_.reset();
    emu_.reset();
    auto started = EmulatorProcess::Start(flags);
    // On failure this returns with emu_ and client_ empty. When SetUp made the call, gtest then
    // skips the test body.
    ASSERT_OK(started);
    emu_.emplace(std::move(*started));
    client_.emplace(emu_->url());
  }

  // Needs a client: not to be called once a test has reset client_ ahead of stopping the emulator.
  httplib::Client& client() { return *client_; }

  httplib::Result PostText(const std::string& path, const std::string& body,
                           const httplib::Headers& headers = {}) {
    return client().Post(path, headers, body, "application/json");
  }

  // Returns "" when there is no answer or the status is not 200, so tests can use it to check a
  // refusal as well as a success. The arguments are pasted into the JSON unescaped and must not
  // contain quotes or backslashes. Each call is a real login request: it gets a new token and can
  // use up an armed fault.
  std::string Login(const std::string& user = "garm", const std::string& pass = "emulator") {
    auto res =
        PostText("/api/v1/login", R"({"password":")" + pass + R"(","username":")" + user + R"("})");
    if (!res || res->status != 200) return "";
    Token t;
    EXPECT_TRUE(json::Unmarshal(res->body, t));
    return t.token;
  }

  // A controller request with a fresh login's token.
  httplib::Result CtrlText(const std::string& endpoint, const std::string& body) {
    // Only the first call logs in; later ones reuse the token. That hidden login is a request like
    // others: it is counted in the state and would use up a fault armed without an endpoint. Tests
    // for which this matters set token_ beforehand. After a failed login token_ stays empty and
    // the next call tries again.
    if (token_.empty()) token_ = Login();
    return PostText("/api/v1/auth/ctrl/" + endpoint, body, {{"Authorization", "Bearer " + token_}});
  }

  // Takes a typed input; tests that need malformed or byte-exact bodies use CtrlText. The input
  // must be one that can be marshalled, since value() is taken unchecked.
  template <class In>
  httplib::Result Ctrl(const std::string& endpoint, const In& in) {
    return CtrlText(endpoint, json::Marshal(in).value());
  }

  // The answer's status, and its body for the callers that look further.
  int StatusOf(const httplib::Result& res) { return res ? res->status : -1; }

  // Takes one fault object or an array of them, and sends no token. The assertions leave only this
  // helper, but still mark the test as failed.
  void ArmFault(const std::string& json) {
    auto res = PostText("/emulator/faults", json);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  // Optional so that Begin can replace them and a test can drop the client early. Members are
  // destroyed in reverse order, so the client goes before the emulator here too.
  std::optional<EmulatorProcess> emu_;
  std::optional<httplib::Client> client_;
  std::string token_;
};

// A process ended by the signal itself would give 128 + its number, 143 for SIGTERM and 130 for
// SIGINT. A status of 0 therefore shows that the emulator handles the signal and returns normally.
TEST_F(EmulatorTest, PrintsItsLoopbackURLAndExitsCleanlyOnEitherStopSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    // Stop ends the process, so each signal needs a new one; the first round replaces the one from
    // SetUp.
    Begin({});
    EXPECT_THAT(emu_->url(), ::testing::MatchesRegex(R"(http://127\.0\.0\.1:[0-9]+)"));
    auto res = client().Get("/emulator/state");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    client_.reset();
    EXPECT_EQ(emu_->Stop(sig), 0) << "signal " << sig;
  }
}

// Without the fixture, as no emulator is meant to come up. Status 2 marks a command line that is
// refused; a failure after the flags were accepted, such as an unusable TLS key, has status 1.
TEST(EmulatorFlags, RefusesWhatItCannotServe) {
  struct Case {
    std::vector<std::string> flags;
    std::string says;
  } cases[] = {
      {{"--listen", "0.0.0.0:0"}, "only loopback addresses"},
      {{"--listen", "10.1.2.3:8080"}, "only loopback addresses"},
      {{"--listen", "example.com:0"}, "only loopback addresses"},
      {{"--listen=[::]:0"}, "only loopback addresses"},
      {{"--listen", "127.0.0.1:99999"}, "--listen port wants a whole number"},
      {{"--listen", "127.0.0.1"}, "--listen wants HOST:PORT"},
      {{"--tls-cert", "cert.pem"}, "--tls-cert and --tls-key go together"},
      {{"--fault", R"({"kind":"explode"})"}, "unknown fault kind"},
      {{"--step-delay-ms", "-1"}, "--step-delay-ms wants a whole number"},
      {{"--password"}, "--password needs a value"},
      {{"--what"}, "unknown argument"},
  };
  for (auto& c : cases) {
    auto ran = RunToEnd(c.flags);
    EXPECT_EQ(ran.exit_status, 2) << c.flags[0];
    EXPECT_THAT(ran.out, HasSubstr(c.says)) << c.flags[0];
  }
  // Asking for help is not an error: the text comes with status 0.
  auto help = RunToEnd({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.out, HasSubstr(R"(default "emulator")"));
}

// Well-formed JSON with wrong or absent credentials is a 401, while a body that cannot be decoded
// is a 400. Hence a missing username gives 401 but the number 7 as username gives 400. The
// username is compared with regard to case.
TEST_F(EmulatorTest, LoginChecksTheCredentials) {
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"password":"emulator","username":"garm"})", 200},
      {R"({"password":"emulator","username":"GARM"})", 401},
      {R"({"password":"emulato","username":"garm"})", 401},
      {R"({"password":"emulator"})", 401},
      {R"({"password":"emulator","username":7})", 400},
      {R"({"password":)", 400},
      {"", 400},
  };
  for (auto& c : cases) {
    auto res = PostText("/api/v1/login", c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
    if (c.status != 200) {
      EXPECT_FALSE(MessageOf(res->body).empty()) << c.body;
    }
  }
  // Two logins with the same credentials give different tokens, so a token stands for one login
  // and not for the user.
  std::string first = Login(), second = Login();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
}

// Covers both ways to write a flag's value, as the next argument and after "=". The default pair
// no longer works once the flags are given.
TEST_F(EmulatorTest, LoginFlagsReplaceTheDefaultCredentials) {
  Begin({"--username", "ci", "--password=s3cret"});
  EXPECT_EQ(Login(), "");
  EXPECT_NE(Login("ci", "s3cret"), "");
}

// The scheme is matched without regard to case, as "bearer" passes, but the token must match in
// full: one extra character is refused. With nullopt no header is sent at all, which is a
// different case from a header without a token.
TEST_F(EmulatorTest, ControllerEndpointsNeedAValidBearerToken) {
  std::string token = Login();
  std::string filter = json::Marshal(AppsOf("R", {.Organization = "o"})).value();
  struct Case {
    std::optional<std::string> authorization;
    int status;
  } cases[] = {
      {std::nullopt, 401},      {"Bearer", 401},          {"Bearer ", 401},
      {"Bearer nope", 401},     {"Basic " + token, 401},  {"Bearer " + token + "x", 401},
      {"Bearer " + token, 200}, {"bearer " + token, 200},
  };
  for (auto& c : cases) {
    httplib::Headers headers;
    // Sent through PostText, because CtrlText would add a valid header of its own.
    if (c.authorization) headers.emplace("Authorization", *c.authorization);
    auto res = PostText("/api/v1/auth/ctrl/ShowApp", filter, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.authorization.value_or("(none)");
    if (c.status == 401) {
      EXPECT_THAT(MessageOf(res->body), HasSubstr("token"));
    }
  }
}

// An App is identified by region, organization, name and version together. The five inputs differ
// in at least one of these, so "a" can exist in R1 twice, as versions 1 and 2, and again in R2.
TEST_F(EmulatorTest, AppsAreKeptPerRegionShownByKeyAndDeletedOnce) {
  for (const auto& in : {NewApp("R1", "o", "a"), NewApp("R1", "o", "b"), NewApp("R1", "p", "c"),
                         NewApp("R2", "o", "a"), NewApp("R1", "o", "a", "2")}) {
    auto res = Ctrl("CreateApp", in);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->body, "{}");
  }
  // The names come in order of creation: organization "o" in R1 gives a (version 1), b, a (version
  // 2), and without a filter c stands before the last a. A region that was never used is no error,
  // just an empty result.
  struct Case {
    v2::AppFilter filter;
    std::vector<std::string> names;
  } cases[] = {
      {AppsOf("R1", {.Organization = "o"}), {"a", "b", "a"}},
      {AppsOf("R1", {}), {"a", "b", "c", "a"}},
      {AppsOf("R1", {.Organization = "o", .Name = "b"}), {"b"}},
      {AppsOf("R1", {.Organization = "o", .Name = "a", .Version = "2"}), {"a"}},
      {AppsOf("R2", {.Organization = "o"}), {"a"}},
      {AppsOf("R3", {.Organization = "o"}), {}},
      {AppsOf("R1", {.Organization = "o", .Version = "3"}), {}},
  };
  for (auto& c : cases) {
    auto res = Ctrl("ShowApp", c.filter);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(AppNames(res->body), c.names) << json::Marshal(c.filter).value();
    // Nothing found is a 200 with an empty body, not an empty JSON array or object.
    if (c.names.empty()) {
      EXPECT_EQ(res->body, "");
    }
  }
  // Organization "p" has a single App, so this answer has exactly one line whose other fields can
  // be compared with what NewApp sent.
  auto shown =
      Lines<v2::Response<v2::App>>(Ctrl("ShowApp", AppsOf("R1", {.Organization = "p"}))->body);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Data.DeploymentManifest, R"({"kind":"Deployment"})");
  EXPECT_EQ(shown[0].Data.DefaultFlavor.Name, "small");

  // The same four key parts as the first App created, hence a conflict.
  auto again = Ctrl("CreateApp", NewApp("R1", "o", "a"));
  EXPECT_EQ(StatusOf(again), 409);
  EXPECT_THAT(MessageOf(again->body), HasSubstr("already exists"));

  // Removes version 1 of "a" in R1 only. Version 2 stays, which is why the list below is b, a, and
  // the "a" in R2 is untouched.
  v2::DeleteAppInput del{.Region = "R1", .App = {.Key = {"o", "a", "1"}}};
  EXPECT_EQ(StatusOf(Ctrl("DeleteApp", del)), 200);
  auto gone = Ctrl("DeleteApp", del);
  EXPECT_EQ(StatusOf(gone), 404);
  EXPECT_THAT(MessageOf(gone->body), HasSubstr("not found"));
  EXPECT_EQ(AppNames(Ctrl("ShowApp", AppsOf("R1", {.Organization = "o"}))->body),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(AppNames(Ctrl("ShowApp", AppsOf("R2", {.Organization = "o"}))->body),
            (std::vector<std::string>{"a"}));
}

// Follows one instance through its life: created by a stream of messages, shown, refused a second
// time, holding its App in place, and deleted.
TEST_F(EmulatorTest, AppInstanceCreationStreamsProgressAndEndsReady) {
  ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", "run-1"))), 200);
  auto created = Ctrl("CreateAppInst", NewInst("R", InstKey("run-1")));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(created->get_header_value("Transfer-Encoding"), "chunked");
  std::vector<std::string> messages;
  for (const auto& line : Lines<v2::Response<v2::AppInstance>>(created->body)) {
    EXPECT_TRUE(line.IsMessage());
    messages.push_back(line.Data.GetMessage());
  }
  // At least one step has to be reported between "Creating" and "Ready"; how many there are is
  // left open.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), "Creating");
  EXPECT_EQ(messages.back(), "Ready");

  auto shown = Lines<v2::Response<v2::AppInstance>>(
      Ctrl("ShowAppInst", InstsOf("R", {.Organization = "o"}))->body);
  ASSERT_EQ(shown.size(), 1u);
  const v2::AppInstance& inst = shown[0].Data;
  EXPECT_EQ(inst.Key.Name, "run-1");
  EXPECT_EQ(inst.Key.CloudletKey.Name, "edge-1");
  EXPECT_EQ(inst.State, "Ready");
  EXPECT_EQ(inst.AppKey.Name, "run-1");
  EXPECT_EQ(inst.Flavor.Name, "small");  // the App's default, none was asked for
  // The request gave no location, ID or creation time, so values here come from the emulator.
  EXPECT_NE(inst.CloudletLoc.Latitude, 0);
  EXPECT_FALSE(inst.UniqueID.empty());
  EXPECT_FALSE(inst.CreatedAt.empty());

  // Filters narrow by whichever fields are set, a lone cloudlet name included. One field that
  // differs, as edge-2 does, is enough to exclude the instance.
  struct Case {
    v2::AppInstanceFilter filter;
    std::size_t found;
  } cases[] = {
      {InstsOf("R", InstKey("run-1")), 1},
      {InstsOf("R", {.Organization = "o", .Name = "run-1"}), 1},
      {InstsOf("R", {.Organization = "o", .CloudletKey = {.Name = "edge-1"}}), 1},
      {InstsOf("R", InstKey("run-1", "edge-2")), 0},
      {InstsOf("R", {.Organization = "x"}), 0},
      {InstsOf("R2", {.Organization = "o"}), 0},
  };
  for (auto& c : cases) {
    auto res = Ctrl("ShowAppInst", c.filter);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Lines<v2::Response<v2::AppInstance>>(res->body).size(), c.found)
        << json::Marshal(c.filter).value();
  }

  // A duplicate is refused with a plain 409 status, in contrast to a missing App, which is
  // reported inside a 200 stream.
  EXPECT_EQ(StatusOf(Ctrl("CreateAppInst", NewInst("R", InstKey("run-1")))), 409);
  v2::DeleteAppInput del_app{.Region = "R", .App = {.Key = {"o", "run-1", "1"}}};
  auto in_use = Ctrl("DeleteApp", del_app);
  // An App cannot be deleted while an instance uses it. The same request succeeds at the end of
  // the test, once the instance is gone, so the order of deletion matters to clients.
  EXPECT_EQ(StatusOf(in_use), 409);
  EXPECT_THAT(MessageOf(in_use->body), HasSubstr("in use"));

  v2::DeleteAppInstanceInput del{.Region = "R", .AppInst = {.Key = InstKey("run-1")}};
  EXPECT_EQ(StatusOf(Ctrl("DeleteAppInst", del)), 200);
  EXPECT_EQ(StatusOf(Ctrl("DeleteAppInst", del)), 404);
  EXPECT_EQ(Ctrl("ShowAppInst", InstsOf("R", {.Organization = "o"}))->body, "");
  EXPECT_EQ(StatusOf(Ctrl("DeleteApp", del_app)), 200);
}

TEST_F(EmulatorTest, AppInstanceIsPendingWhileItsCreationStreams) {
  // A minute between steps: nothing but the first line comes while the
  // test looks, and the stop ends the wait.
  Begin({"--step-delay-ms", "60000"});
  // Also logs in, which fills token_ for the request that is built by hand below.
  ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", "run-1"))), 200);
  std::string first_chunk;
  // A second client, because client() has to ask for the state while this one is still in the
  // middle of its answer.
  httplib::Client streaming(emu_->url());
  httplib::Request req;
  req.method = "POST";
  req.path = "/api/v1/auth/ctrl/CreateAppInst";
  req.headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
  req.body = json::Marshal(NewInst("R", InstKey("run-1"))).value();
  // Post would return only after the whole body, here more than a minute later. The receiver runs
  // as soon as data arrives, so its nested ShowAppInst sees the instance while the creation is
  // still going on.
  req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
    first_chunk.assign(data, size);
    auto shown = Lines<v2::Response<v2::AppInstance>>(
        Ctrl("ShowAppInst", InstsOf("R", {.Organization = "o"}))->body);
    EXPECT_EQ(shown.size(), 1u);
    if (!shown.empty()) {
      EXPECT_EQ(shown[0].Data.State, "CreatePending");
    }
    // Returning false makes httplib give up the request, which is why the error below is Canceled
    // and the receiver sees only one chunk.
    return false;  // hang up after the first line
  };
  auto res = streaming.send(req);
  EXPECT_EQ(res.error(), httplib::Error::Canceled);
  EXPECT_EQ(first_chunk, "{\"data\":{\"message\":\"Creating\"}}\n");
  client_.reset();
  // The handler may still be in its minute's wait; the stop has to end it and exit normally.
  EXPECT_EQ(emu_->Stop(), 0);
}

TEST_F(EmulatorTest, AppInstanceOfAMissingAppStreamsACreateError) {
  // The App exists, but in another region, so this also checks that the lookup stays within the
  // region of the instance.
  ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("other-region", "o", "run-2"))), 200);
  auto res = Ctrl("CreateAppInst", NewInst("R", InstKey("run-2")));
  ASSERT_TRUE(res);
  // The status says nothing about the outcome: the failure is in the stream, first a CreateError
  // message and then a result with code 400. Clients have to read the body to its end to learn of
  // it.
  EXPECT_EQ(res->status, 200);
  // Split by hand, since the two values have different shapes and Lines decodes a body as one
  // type.
  json::ValueSplitter split(res->body);
  auto first = split.Next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, R"({"data":{"message":"CreateError"}})");
  auto second = split.Next();
  ASSERT_TRUE(second && *second);
  v2::ResultResponse result;
  ASSERT_TRUE(json::Unmarshal(**second, result));
  EXPECT_EQ(result.GetCode(), 400);
  EXPECT_THAT(result.GetMessage(), HasSubstr("run-2"));
  auto end = split.Next();
  EXPECT_TRUE(end && !*end);
  // The failed creation leaves no instance behind.
  EXPECT_EQ(Ctrl("ShowAppInst", InstsOf("R", {.Organization = "o"}))->body, "");
}

TEST_F(EmulatorTest, MalformedRequestsGetA400AndTheEmulatorServesOn) {
  struct Case {
    // Members not named in an initializer stay empty, so the first case sends an empty body.
    std::string endpoint, body, says;
  } cases[] = {
      {.endpoint = "CreateApp", .says = "invalid request body"},
      {.endpoint = "CreateApp", .body = "{\"region\":", .says = "invalid request body"},
      {.endpoint = "CreateApp", .body = R"({"region":5})", .says = "invalid request body"},
      {.endpoint = "ShowApp", .body = "[]", .says = "invalid request body"},
      {.endpoint = "CreateApp",
       .body = R"({"app":{"key":{"organization":"o","name":"n"}}})",
       .says = "missing region"},
      {.endpoint = "CreateApp",
       .body = R"({"region":"R","app":{"key":{"organization":"o"}}})",
       .says = "missing app.key.name"},
      {.endpoint = "ShowApp", .body = "null", .says = "missing region"},
      {.endpoint = "ShowAppInst", .body = R"({"appinst":{}})", .says = "missing region"},
      {.endpoint = "CreateAppInst",
       .body =
           R"({"region":"R","appinst":{"key":{"organization":"o","name":"n","cloudlet_key":{"organization":"c"}}}})",
       .says = "missing appinst.key.cloudlet_key.name"},
      {.endpoint = "DeleteApp",
       .body = R"({"region":"R","app":{"key":{"organization":"o"}}})",
       .says = "missing app.key.name"},
      {.endpoint = "DeleteAppInst",
       .body = R"({"region":"R"})",
       .says = "missing appinst.key.organization"},
  };
  // Bodies that do not parse or have a wrong type are "invalid request body"; those that parse but
  // lack a required field name that field by its JSON path. A JSON null counts as an object with
  // nothing set, hence "missing region" for it.
  for (auto& c : cases) {
    auto res = CtrlText(c.endpoint, c.body);
    ASSERT_TRUE(res) << c.endpoint << " " << c.body;
    EXPECT_EQ(res->status, 400) << c.endpoint << " " << c.body;
    EXPECT_THAT(MessageOf(res->body), HasSubstr(c.says)) << c.endpoint << " " << c.body;
  }
  // A path that does not exist and a known path with the wrong method get the same 404.
  auto unknown = CtrlText("ShowCloudlet", "{}");
  EXPECT_EQ(StatusOf(unknown), 404);
  EXPECT_THAT(MessageOf(unknown->body), HasSubstr("no such endpoint"));
  auto wrong_method = client().Get("/api/v1/login");
  EXPECT_EQ(StatusOf(wrong_method), 404);
  EXPECT_THAT(MessageOf(wrong_method->body), HasSubstr("no such endpoint"));
  EXPECT_NE(Login(), "");
}

// The count goes down only on requests the fault applies to. With count 2 for ShowApp, the first
// ShowApp gets 503, CreateApp passes and leaves the count alone, the second ShowApp gets 503 and
// the third is served.
TEST_F(EmulatorTest, StatusFaultAnswersTheNextRequestsOfItsEndpoint) {
  ArmFault(R"({"kind":"status","status":503,"count":2,"endpoint":"ShowApp"})");
  std::string filter = json::Marshal(AppsOf("R", {.Organization = "o"})).value();
  auto first = CtrlText("ShowApp", filter);
  EXPECT_EQ(StatusOf(first), 503);
  EXPECT_THAT(MessageOf(first->body), HasSubstr("503"));
  EXPECT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", "a"))), 200);
  EXPECT_EQ(StatusOf(CtrlText("ShowApp", filter)), 503);
  EXPECT_EQ(StatusOf(CtrlText("ShowApp", filter)), 200);

  // Without an endpoint it takes whatever comes next, the login included.
  ArmFault(R"({"kind":"status","status":403,"body":"denied"})");
  // No count was given, which means once. PostText is used because Login would hide the status and
  // body; the Login after it shows that the fault is used up.
  auto login = PostText("/api/v1/login", R"({"password":"emulator","username":"garm"})");
  EXPECT_EQ(StatusOf(login), 403);
  EXPECT_EQ(login->body, "denied");
  EXPECT_NE(Login(), "");
}

// The echoed text repeats the method, path, Authorization header and body, so a client's handling
// of errors that contain its own credentials can be tested.
TEST_F(EmulatorTest, EchoFaultRefusesWithTheRequestInItsBody) {
  ArmFault(R"({"kind":"echo","status":400,"endpoint":"login"})");
  const std::string login = R"({"password":"emulator","username":"garm"})";
  auto echoed = PostText("/api/v1/login", login);
  EXPECT_EQ(StatusOf(echoed), 400);
  // The login carries no Authorization header, so the text after the colon is empty.
  EXPECT_EQ(echoed->body, "request refused: POST /api/v1/login\nAuthorization: \n\n" + login);
  // Logs in only after the login fault is spent; before that the token would be empty.
  token_ = Login();
  ArmFault(R"({"kind":"echo","status":502,"endpoint":"ShowApp"})");
  std::string filter = json::Marshal(AppsOf("R", {.Organization = "o"})).value();
  auto shown = CtrlText("ShowApp", filter);
  EXPECT_EQ(StatusOf(shown), 502);
  EXPECT_EQ(shown->body, "request refused: POST /api/v1/auth/ctrl/ShowApp\nAuthorization: Bearer " +
                             token_ + "\n\n" + filter);
  EXPECT_EQ(StatusOf(CtrlText("ShowApp", filter)), 200);
}

TEST_F(EmulatorTest, DelayFaultHoldsTheAnswerAndDoesNotHoldUpTheStop) {
  // Logs in before the short read timeout is set, so that the limit applies only to the ShowApp
  // requests.
  token_ = Login();
  ArmFault(R"({"kind":"delay","ms":600000,"endpoint":"ShowApp"})");
  std::string filter = json::Marshal(AppsOf("R", {.Organization = "o"})).value();
  // The client gives up long before the ten minutes are over: only a held
  // answer makes this a read failure.
  client().set_read_timeout(0, 300000);
  // The limit is 0 seconds plus 300000 microseconds, 0.3 seconds, against a delay of 600000 ms.
  // The fault counts as used when the request is taken, not when it is answered, so the next
  // ShowApp gets through within the same limit.
  auto held = CtrlText("ShowApp", filter);
  EXPECT_EQ(held.error(), httplib::Error::Read);
  EXPECT_EQ(StatusOf(CtrlText("ShowApp", filter)), 200);
  // The stop wakes the handler that still waits.
  client_.reset();
  EXPECT_EQ(emu_->Stop(), 0);
}

TEST_F(EmulatorTest, DropFaultClosesTheConnectionWithoutAnAnswer) {
  ArmFault(R"({"kind":"drop","endpoint":"ShowAppInst"})");
  std::string filter = json::Marshal(InstsOf("R", {.Organization = "o"})).value();
  auto dropped = CtrlText("ShowAppInst", filter);
  // No response at all, not an error status: the result holds no answer. The login that CtrlText
  // makes first is spared, as the fault names another endpoint.
  EXPECT_FALSE(dropped);
  EXPECT_EQ(StatusOf(CtrlText("ShowAppInst", filter)), 200);
}

TEST_F(EmulatorTest, CutStreamFaultEndsTheBodyInsideAJSONValue) {
  // There has to be an App, or the answer would have no JSON value to cut.
  ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", "a"))), 200);
  ArmFault(R"({"kind":"cut_stream","endpoint":"ShowApp"})");
  std::string filter = json::Marshal(AppsOf("R", {.Organization = "o"})).value();
  auto cut = CtrlText("ShowApp", filter);
  ASSERT_TRUE(cut);
  // As HTTP the answer is complete, with a 200 and a body that httplib accepts. Only the JSON
  // shows the damage.
  EXPECT_EQ(cut->status, 200);
  EXPECT_FALSE(cut->body.empty());
  json::ValueSplitter split(cut->body);
  // Next itself fails here. A body that ended between values would give a success with an empty
  // optional instead.
  EXPECT_FALSE(split.Next());
  EXPECT_EQ(AppNames(CtrlText("ShowApp", filter)->body), std::vector<std::string>{"a"});
}

// The client does not follow redirects unless told to, so the 307 and its Location can be looked
// at. A client that does follow them is sent round to the same path until the count, here 2, is
// used up.
TEST_F(EmulatorTest, RedirectFaultSendsTheRequestBackWhereItWent) {
  ArmFault(R"({"kind":"redirect","count":2,"endpoint":"login"})");
  for (int i = 0; i < 2; ++i) {
    auto res = PostText("/api/v1/login", "{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 307);
    EXPECT_EQ(res->get_header_value("Location"), "/api/v1/login");
  }
  EXPECT_NE(Login(), "");
}

TEST_F(EmulatorTest, HugeHeaderFaultAnswersWithAHeaderOfThatSize) {
  ArmFault(R"({"kind":"huge_header","bytes":5000,"endpoint":"login"})");
  // An empty object is no valid login, yet the status is 200: the fault answers in place of the
  // endpoint.
  auto res = PostText("/api/v1/login", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("X-Padding"), std::string(5000, 'a'));
}

TEST_F(EmulatorTest, PendingFaultKeepsOneInstancePendingForItsNextShows) {
  // Two instances, so that the test can tell a fault that affects the named one from one that
  // affects the whole list.
  for (std::string name : {"run-1", "run-2"}) {
    ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", name))), 200);
    ASSERT_EQ(StatusOf(Ctrl("CreateAppInst", NewInst("R", InstKey(name)))), 200);
  }
  ArmFault(R"({"kind":"pending","count":2,"name":"run-2"})");
  // Each call makes one ShowAppInst request and so uses one of the fault's two counts: run-2 is
  // pending in the first and second answers and Ready in the third. The stored state need not
  // change for this.
  auto states = [&] {
    std::vector<std::string> out;
    for (auto& l : Lines<v2::Response<v2::AppInstance>>(
             Ctrl("ShowAppInst", InstsOf("R", {.Organization = "o"}))->body)) {
      out.push_back(l.Data.Key.Name + "=" + l.Data.State);
    }
    return out;
  };
  EXPECT_THAT(states(), ElementsAre("run-1=Ready", "run-2=CreatePending"));
  EXPECT_THAT(states(), ElementsAre("run-1=Ready", "run-2=CreatePending"));
  EXPECT_THAT(states(), ElementsAre("run-1=Ready", "run-2=Ready"));
}

TEST_F(EmulatorTest, FaultFlagsAreArmedAtStart) {
  // The flag may be repeated, and takes a single object or an array like the endpoint does. The
  // listing keeps the order of the flags and shows the default count of 1.
  Begin({"--fault", R"({"kind":"status","status":500,"endpoint":"login"})", "--fault",
         R"([{"kind":"drop","endpoint":"DeleteApp","count":3}])"});
  auto listed = client().Get("/emulator/faults");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->body, R"([{"kind":"status","endpoint":"login","count":1,"status":500},)"
                          R"({"kind":"drop","endpoint":"DeleteApp","count":3}])");
  // The first login meets the status fault and yields no token, the second is served. The drop
  // fault stays armed but concerns DeleteApp alone.
  EXPECT_EQ(Login(), "");
  EXPECT_NE(Login(), "");
}

TEST_F(EmulatorTest, FaultsCanBeListedAndCleared) {
  ArmFault(R"([{"kind":"status","status":502,"count":5},{"kind":"pending","name":"x"}])");
  auto listed = client().Get("/emulator/faults");
  ASSERT_TRUE(listed);
  // The listing fills in what the request left out: count 1 and the state "CreatePending" for the
  // pending fault.
  EXPECT_EQ(listed->body, R"([{"kind":"status","count":5,"status":502},)"
                          R"({"kind":"pending","count":1,"name":"x","state":"CreatePending"}])");
  auto cleared = client().Delete("/emulator/faults");
  EXPECT_EQ(StatusOf(cleared), 200);
  EXPECT_EQ(client().Get("/emulator/faults")->body, "[]");
  // The status fault had five uses left and no endpoint, so it would have failed this login had it
  // not been cleared.
  EXPECT_NE(Login(), "");
}

TEST_F(EmulatorTest, BadFaultsAreRefused) {
  struct Case {
    std::string body, says;
  } cases[] = {
      {"{", "invalid fault JSON"},
      {"42", "a fault is a JSON object"},
      {R"({"kind":"explode"})", "unknown fault kind"},
      {R"({"kind":"status"})", "needs a status"},
      {R"({"kind":"status","status":99})", "needs a status"},
      {R"({"kind":"echo","status":200})", "needs a status from 400"},
      {R"({"kind":"delay"})", "needs ms"},
      {R"({"kind":"drop","count":0})", "count must be at least 1"},
      {R"({"kind":"drop","endpoint":"ShowApps"})", "unknown endpoint"},
      {R"({"kind":"pending"})", "needs the App instance name"},
      {R"({"kind":"redirect","status":300})", "needs a status from 301 to 308"},
      {R"({"kind":"huge_header"})", "needs bytes"},
      {R"([{"kind":"drop"},{"kind":"status","status":"500"}])", "invalid fault"},
  };
  // The last case is an array whose first fault is valid and whose second is not, with its status
  // given as a string.
  for (auto& c : cases) {
    auto res = PostText("/emulator/faults", c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, 400) << c.body;
    EXPECT_THAT(MessageOf(res->body), HasSubstr(c.says)) << c.body;
  }
  // Still empty after that case, so an array is taken as a whole or not at all.
  EXPECT_EQ(client().Get("/emulator/faults")->body, "[]");
}

TEST_F(EmulatorTest, StateShowsTheStoreCountersAndRequestOrderUntilCleared) {
  // The login made inside this first Ctrl call is why "login" heads the list of requests below.
  ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", "a"))), 200);
  Ctrl("ShowApp", AppsOf("R", {.Organization = "o"}));
  PostText("/api/v1/auth/ctrl/ShowAppInst", "{}");  // refused: no token, still counted
  auto state = client().Get("/emulator/state");
  ASSERT_TRUE(state);
  // Only the start is compared, as the rest of the App's fields are not the point here.
  EXPECT_THAT(state->body,
              StartsWith(R"({"regions":{"R":{"apps":[{"key":{"organization":"o","name":"a",)"));
  // Requests to /emulator/ are not recorded: the GET that fetches this state is missing from both
  // the counters and the list.
  EXPECT_THAT(state->body,
              HasSubstr(R"("counters":{"CreateApp":1,"CreateAppInst":0,"DeleteApp":0,)"
                        R"("DeleteAppInst":0,"ShowApp":1,"ShowAppInst":1,"login":1},)"
                        R"("requests":["login","CreateApp","ShowApp","ShowAppInst"]})"));

  EXPECT_EQ(StatusOf(client().Delete("/emulator/state")), 200);
  // Clearing sets the counters to zero but keeps their names, while regions and requests become
  // empty.
  EXPECT_EQ(client().Get("/emulator/state")->body,
            R"({"regions":{},"counters":{"CreateApp":0,"CreateAppInst":0,"DeleteApp":0,)"
            R"("DeleteAppInst":0,"ShowApp":0,"ShowAppInst":0,"login":0},"requests":[]})");
  // Tokens outlive a cleared store.
  EXPECT_EQ(Ctrl("ShowApp", AppsOf("R", {.Organization = "o"}))->body, "");
}

TEST_F(EmulatorTest, ConcurrentRequestsAreAllServedAndKept) {
  // One token for all threads, fetched before they start and only read by them. Each thread makes
  // its own client, since Ctrl would share client_ and the lazily set token_.
  std::string token = Login();
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  // One slot per thread, so counting needs no lock. The slots are read only after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client c(emu_->url());
      httplib::Headers auth{{"Authorization", "Bearer " + token}};
      for (int i = 0; i < kEach; ++i) {
        auto in = NewApp("R", "o", "app-" + std::to_string(t) + "-" + std::to_string(i));
        auto res = c.Post("/api/v1/auth/ctrl/CreateApp", auth, json::Marshal(in).value(),
                          "application/json");
        // Asks for the App just created, so reads run alongside the writes of other threads.
        auto show = c.Post("/api/v1/auth/ctrl/ShowApp", auth,
                           json::Marshal(AppsOf("R", in.App.Key)).value(), "application/json");
        if (!res || res->status != 200 || !show || show->status != 200) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  auto names = AppNames(Ctrl("ShowApp", AppsOf("R", {.Organization = "o"}))->body);
  // 8 threads times 25 Apps, 200 names. The set of the same size then shows that none was stored
  // twice in place of a lost one.
  EXPECT_EQ(names.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// Adds a temporary certificate authority and a server certificate. SetUp still starts a plain HTTP
// emulator; a test that wants TLS passes the files to Begin.
class EmulatorTlsTest : public EmulatorTest {
 protected:
  // The members below are destroyed before those of the base class, so without this the directory
  // would go while an emulator started from its files was still running.
  void TearDown() override {
    client_.reset();
    emu_.reset();
  }
  // The order of these three matters: the authority is made in dir_, and the certificate is issued
  // by ca_.
  testing_support::ScopedTempDir dir_{"emulator-tls"};
  testing_support::TestCertificateAuthority ca_{dir_.path()};
  testing_support::ServerCertificate server_ = ca_.IssueServerCertificate();
};

TEST_F(EmulatorTlsTest, ServesHttpsWithTheGivenCertificate) {
  Begin({"--tls-cert", server_.cert, "--tls-key", server_.key});
  EXPECT_THAT(emu_->url(), ::testing::MatchesRegex(R"(https://127\.0\.0\.1:[0-9]+)"));
  // Set after Begin, which makes a new client, and before the first request, so the handshake
  // already checks the certificate against the test authority.
  client().set_ca_cert_path(ca_.cert().c_str());
  client().enable_server_certificate_verification(true);
  ASSERT_EQ(StatusOf(Ctrl("CreateApp", NewApp("R", "o", "a"))), 200);
  EXPECT_EQ(AppNames(Ctrl("ShowApp", AppsOf("R", {.Organization = "o"}))->body),
            std::vector<std::string>{"a"});

  // Without the certificate as a trust anchor the client refuses the server.
  httplib::Client untrusting(emu_->url());
  untrusting.enable_server_certificate_verification(true);
  untrusting.set_ca_cert_path(dir_.Path("none.pem").c_str());
  // The handshake fails, so there is no HTTP answer to look at, just an empty result.
  EXPECT_FALSE(untrusting.Get("/emulator/state"));
}

TEST_F(EmulatorTlsTest, RefusesToStartWithAKeyThatIsNotOne) {
  // The certificate is passed as the key too: the file exists and can be read, but holds no
  // private key.
  auto started = EmulatorProcess::Start({"--tls-cert", server_.cert, "--tls-key", server_.cert});
  ASSERT_FALSE(started);
  // Start sees the output end without a URL, collects the exit status and puts it in front of the
  // error text.
  EXPECT_THAT(started.error().Text(), HasSubstr("exit status 1"));
}

}  // namespace
}  // namespace emulator
