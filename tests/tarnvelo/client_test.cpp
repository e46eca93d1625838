// The Client against a loopback server: construction, the exact request of
// every operation, and how each operation maps the statuses it gets.
#include "tarnvelo/v2/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/context.h"
#include "tarnvelo/v2/auth.h"
#include "test_server.h"

namespace tarnvelo::v2 {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using http::testing::WithLogin;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Sent by the login and by the operations alike. SendsExactRequests compares it as a whole header
// value, so the client must pass it on with nothing added.
constexpr char kUserAgent[] = "garm-provider-tarnvelo/v1.2.3-test";

// Gives a client whose failures show after one attempt: a 503 from the server is reported at once
// as "giving up after 1 attempt(s)", and the server sees one request per call. The client is
// returned by value, so a test can still change RetryOpts, as CancelDuringRetryWaitAndSlowAnswer
// does.
Client TestClient(const std::string& url) {
  Client c = NewClientWithCredentials(
      url, "u", "p", WithHTTPClient(http::HTTPClient{.Timeout = 10s, .UserAgent = kUserAgent}));
  c.RetryOpts.MaxRetries = 0;
  c.RetryOpts.InitialDelay = 1ms;
  c.RetryOpts.MaxDelay = 1ms;
  return c;
}

// The values of both keys are spelled out again in the expected bodies and error texts, such as
// "app o/n version 1 in region R" and "app instance o/i", so a change here must be made there too.
const AppKey kAppKey{.Organization = "o", .Name = "n", .Version = "1"};
const AppInstanceKey kInstKey{
    .Organization = "o", .Name = "i", .CloudletKey = {.Organization = "co", .Name = "cn"}};

TEST(NewClientWithCredentials, TrimsTheBaseURLAndAppliesOptionsInOrder) {
  Client one = NewClientWithCredentials("https://api.example/", "", "");
  Client three = NewClientWithCredentials("https://api.example///", "", "");
  EXPECT_EQ(one.BaseURL, "https://api.example");
  EXPECT_EQ(three.BaseURL, "https://api.example");
  EXPECT_EQ(one.HTTPClient.Timeout, 30s);
  // Empty credentials still give a provider; nothing is sent to the login address while the client
  // is being made.
  ASSERT_NE(one.AuthProvider, nullptr);

  Client twice = NewClientWithCredentials("https://api.example", "u", "p",
                                          WithHTTPClient(http::HTTPClient{.Timeout = 5s}),
                                          WithHTTPClient(http::HTTPClient{.Timeout = 7s}));
  // A later option overwrites an earlier one: 5s is set first, then replaced by 7s.
  EXPECT_EQ(twice.HTTPClient.Timeout, 7s);

  RetryOptions a = DefaultRetryOptions();
  RetryOptions b = DefaultRetryOptions();
  EXPECT_EQ(a.MaxRetries, 3);
  EXPECT_EQ(a.InitialDelay, 1s);
  EXPECT_EQ(a.MaxDelay, 30s);
  EXPECT_EQ(a.Multiplier, 2.0);
  EXPECT_EQ(a.RetryableHTTPStatusCodes, (std::vector<std::int64_t>{408, 429, 500, 502, 503, 504}));
  // Each call must build its own vector. If the two shared storage, a caller that adds a status
  // code for one client would change the retries of another: here a grows to seven codes while b
  // must stay at six.
  EXPECT_NE(a.RetryableHTTPStatusCodes.data(), b.RetryableHTTPStatusCodes.data());
  a.RetryableHTTPStatusCodes.push_back(1);
  EXPECT_EQ(b.RetryableHTTPStatusCodes.size(), 6u);
}

// Settings cost nothing until a client is made: then one cache serves the
// login and the operations, the one given or a new one.
TEST(NewClientWithCredentials, MakesOneSessionCacheForItsLoginAndOperations) {
  EXPECT_EQ(http::HTTPClient{}.Sessions, nullptr);
  // The login's settings are reached through the concrete provider type. The cast gives null for
  // another kind of provider, so this fits clients made from a user name and password.
  auto login_sessions = [](const Client& c) {
    return std::dynamic_pointer_cast<UsernamePasswordProvider>(c.AuthProvider)->HTTPClient.Sessions;
  };
  Client made = NewClientWithCredentials("https://api.example", "u", "p");
  ASSERT_NE(made.HTTPClient.Sessions, nullptr);
  EXPECT_EQ(login_sessions(made), made.HTTPClient.Sessions);

  auto given = http::NewSessionCache();
  // The options have to be applied before a missing cache is filled in, or the given cache would
  // be replaced by a new one and both checks below would fail.
  Client kept = NewClientWithCredentials("https://api.example", "u", "p",
                                         WithHTTPClient(http::HTTPClient{.Sessions = given}));
  EXPECT_EQ(kept.HTTPClient.Sessions, given);
  EXPECT_EQ(login_sessions(kept), given);
}

// What each operation puts on the wire, byte for byte, after one login,
// which carries the client's User-Agent too.
TEST(Client, SendsExactRequests) {
  // The empty 200 is enough here because the results are thrown away. The Show calls for a single
  // record do report "not found" for it, but their requests have been recorded by then.
  TestServer server(
      WithLogin([](const httplib::Request&, httplib::Response& res) { res.status = 200; }));
  // The extra slashes show that trimming reaches the wire: the expected paths start with a single
  // slash.
  Client c = TestClient(server.URL() + "///");
  base::OperationContext ctx;
  struct Case {
    std::function<void()> call;
    std::string path;
    std::string body;
  };
  // Bodies are compared as text and not as parsed JSON, so the order of members and the absence of
  // spaces are part of what is checked.
  const std::string app_key = R"({"organization":"o","name":"n","version":"1"})";
  const std::string inst_key =
      R"({"organization":"o","name":"i","cloudlet_key":{"organization":"co","name":"cn"}})";
  // The manifest holds quotes on purpose: it is JSON carried inside a JSON string, so
  // {"kind":"Deployment"} must go out with its quotes escaped and not as a nested object.
  NewAppInput new_app{.Region = "R",
                      .App = {.Key = kAppKey,
                              .ImagePath = "img",
                              .DefaultFlavor = {.Name = "f"},
                              .DeploymentManifest = R"({"kind":"Deployment"})",
                              .RequiredOutboundConnections =
                                  std::vector<SecurityRule>{{.PortRangeMax = 443,
                                                             .PortRangeMin = 443,
                                                             .Protocol = "TCP",
                                                             .RemoteCIDR = "0.0.0.0/0"}}}};
  NewAppInstanceInput new_inst{
      .Region = "R", .AppInst = {.Key = kInstKey, .AppKey = kAppKey, .Flavor = {.Name = "f"}}};
  // Unset members are not treated alike. An App without an image path or manifest leaves them out,
  // yet writes its flavor as {"name":""} and its missing connections as null. An AppKey with just
  // an organization drops name and version, while an AppInstanceKey writes its empty name and
  // cloudlet key in full. The region comes first in Create and Delete bodies and last in Show
  // bodies. The single and the plural Show call share one path, and a Delete sends just the key.
  std::vector<Case> cases = {
      {[&] { (void)c.CreateApp(ctx, new_app); }, "/api/v1/auth/ctrl/CreateApp",
       R"({"region":"R","app":{"key":)" + app_key +
           R"(,"image_path":"img","defaultFlavor":{"name":"f"},)"
           R"("deployment_manifest":"{\"kind\":\"Deployment\"}",)"
           R"("required_outbound_connections":[{"port_range_max":443,"port_range_min":443,)"
           R"("protocol":"TCP","remote_cidr":"0.0.0.0/0"}]}})"},
      {[&] { (void)c.ShowApp(ctx, kAppKey, "R"); }, "/api/v1/auth/ctrl/ShowApp",
       R"({"app":{"key":)" + app_key +
           R"(,"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":"R"})"},
      {[&] { (void)c.ShowApps(ctx, AppKey{.Organization = "o"}, "R"); },
       "/api/v1/auth/ctrl/ShowApp",
       R"({"app":{"key":{"organization":"o"},"defaultFlavor":{"name":""},)"
       R"("required_outbound_connections":null},"region":"R"})"},
      {[&] { (void)c.DeleteApp(ctx, kAppKey, "R"); }, "/api/v1/auth/ctrl/DeleteApp",
       R"({"region":"R","app":{"key":)" + app_key + "}}"},
      {[&] { (void)c.CreateAppInstance(ctx, new_inst); }, "/api/v1/auth/ctrl/CreateAppInst",
       R"({"region":"R","appinst":{"key":)" + inst_key + R"(,"app_key":)" + app_key +
           R"(,"cloudlet_loc":{"latitude":0,"longitude":0},"flavor":{"name":"f"}}})"},
      {[&] { (void)c.ShowAppInstance(ctx, kInstKey, "R"); }, "/api/v1/auth/ctrl/ShowAppInst",
       R"({"appinst":{"key":)" + inst_key +
           R"(,"app_key":{"organization":""},"cloudlet_loc":{"latitude":0,"longitude":0},)"
           R"("flavor":{"name":""}},"region":"R"})"},
      {[&] { (void)c.ShowAppInstances(ctx, AppInstanceKey{.Organization = "o"}, "R"); },
       "/api/v1/auth/ctrl/ShowAppInst",
       R"({"appinst":{"key":{"organization":"o","name":"","cloudlet_key":{"organization":"","name":""}},)"
       R"("app_key":{"organization":""},"cloudlet_loc":{"latitude":0,"longitude":0},"flavor":{"name":""}},)"
       R"("region":"R"})"},
      {[&] { (void)c.DeleteAppInstance(ctx, kInstKey, "R"); }, "/api/v1/auth/ctrl/DeleteAppInst",
       R"({"region":"R","appinst":{"key":)" + inst_key + "}}"},
  };
  for (const auto& k : cases) k.call();

  auto requests = server.Requests();
  // The eight calls must make nine requests, one login and then one per call in table order. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(requests.size(), cases.size() + 1);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const auto& login = requests[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.path, "/api/v1/login");
  EXPECT_EQ(login.body, R"({"password":"p","username":"u"})");
  // The whole list is compared, so a header too many fails as well as a missing one. The login
  // carries neither "accept" nor "authorization", since there is no token yet.
  EXPECT_EQ(login.headers, (Headers{{"content-length", std::to_string(login.body.size())},
                                    {"content-type", "application/json"},
                                    {"host", host},
                                    {"user-agent", kUserAgent}}));
  // Request 0 is the login, so case i is found at i + 1.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& r = requests[i + 1];
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, cases[i].path);
    EXPECT_EQ(r.body, cases[i].body);
    EXPECT_EQ(r.headers, (Headers{{"accept", "application/json"},
                                  {"authorization", "Bearer tok"},
                                  {"content-length", std::to_string(cases[i].body.size())},
                                  {"content-type", "application/json"},
                                  {"host", host},
                                  {"user-agent", kUserAgent}}));
  }
}

// One outcome, whatever the operation returns.
struct Outcome {
  std::string error;  // empty: success
  bool not_found = false;
  std::optional<APIError> api;
  std::size_t count = 0;  // records returned
  std::string first;      // name in the first record's key
};

// Flattens the result of an operation, whatever its type, so that one table can check them all. On
// failure it returns before counting, which leaves count at 0 and first empty.
template <class T>
Outcome Judge(const base::Result<T>& r) {
  Outcome o;
  if (!r) {
    o.error = r.error().Text();
    o.not_found = base::Is(r.error(), ErrResourceNotFound());
    // As gives a pointer into the error that r holds. The record is copied because r is often a
    // temporary that is gone once the Outcome is used.
    if (const auto* api = base::As<APIError>(r.error())) o.api = *api;
    return o;
  }
  // The choice is made at compile time because the branches would not compile for each other's
  // types: a single App has no size(), a list has no Key, and a void result has no value to look
  // at.
  if constexpr (std::is_same_v<T, App> || std::is_same_v<T, AppInstance>) {
    o.count = 1;
    o.first = r->Key.Name;
  } else if constexpr (!std::is_void_v<T>) {
    o.count = r->size();
    // The first record is read only when there is one, since front() on an empty vector is
    // undefined. An empty list therefore gives count 0 and an empty name.
    if (!r->empty()) o.first = r->front().Key.Name;
  }
  return o;
}

TEST(Client, MapsStatusesAndBodies) {
  struct Case {
    std::string op;
    int status;
    std::string body;
    std::string error;  // empty: success; a "*" at the end: prefix only
    bool not_found = false;
    std::size_t count = 0;
    std::string first;
  };
  // The blank line between the records must be skipped, and the final newline lets a case append
  // one more line. The instance list below ends without a newline, so that form is covered too.
  const std::string two_apps =
      "{\"data\":{\"key\":{\"organization\":\"o\",\"name\":\"a\"}}}\n\n"
      "{\"data\":{\"key\":{\"organization\":\"o\",\"name\":\"b\"}}}\n";
  const std::string two_insts =
      "{\"data\":{\"key\":{\"organization\":\"o\",\"name\":\"a\"},\"state\":\"Ready\"}}\n"
      "{\"data\":{\"key\":{\"organization\":\"o\",\"name\":\"b\"}}}";
  // The same status means different things to different operations. A 404 is "not found" for a
  // single Show, an empty list for a plural Show, success for a Delete and an API error for a
  // Create. An empty 200 is also "not found" for a single Show, but "{}" counts as one record with
  // an empty key. A 200 can still fail through its lines: a result line with code 400 gives
  // status_code 400, with its own message ahead of the earlier "Creating".
  const std::vector<Case> cases = {
      {.op = "ShowApp",
       .status = 404,
       .error = "app o/n version 1 in region R: resource not found",
       .not_found = true},
      {.op = "ShowApp",
       .status = 200,
       .error = "app o/n version 1 in region R: resource not found",
       .not_found = true},
      {.op = "ShowApp", .status = 200, .body = two_apps, .count = 1, .first = "a"},
      {.op = "ShowApp", .status = 200, .body = "{}", .count = 1},
      {.op = "ShowApp",
       .status = 200,
       .body = R"([{"key":{"name":"x"}},{"key":{"name":"y"}}])",
       .count = 1,
       .first = "x"},
      {.op = "ShowApp",
       .status = 200,
       .body = two_apps + R"({"data":{"message":"x"}})",
       .error =
           R"(ShowApp failed to parse response: API error: {"status_code":200,"messages":["x"]})"},
      {.op = "ShowApp",
       .status = 403,
       .body = "denied",
       .error =
           R"(API error: {"status_code":403,"messages":["ShowApp failed with status 403","denied"]})"},
      {.op = "ShowApp",
       .status = 503,
       .error = "ShowApp failed: HTTP request failed: POST {url}/api/v1/auth/ctrl/ShowApp giving "
                "up after 1 attempt(s)"},
      {.op = "ShowApps", .status = 404, .body = "nothing"},
      {.op = "ShowApps", .status = 200},
      {.op = "ShowApps", .status = 200, .body = "[]"},
      {.op = "ShowApps", .status = 200, .body = "null"},
      {.op = "ShowApps", .status = 200, .body = two_apps, .count = 2, .first = "a"},
      {.op = "ShowApps",
       .status = 200,
       .body = "{\"data\":{\"key\":{}}}\n{\"data\":{\"ke",
       .error = "ShowApps failed to parse response: failed to decode JSON line: unexpected EOF"},
      {.op = "ShowApps",
       .status = 200,
       .body = R"({"data":5})",
       .error = "ShowApps failed to parse response: json: cannot unmarshal*"},
      {.op = "ShowApps",
       .status = 400,
       .body = "bad",
       .error =
           R"(API error: {"status_code":400,"messages":["ShowApps failed with status 400","bad"]})"},
      {.op = "DeleteApp", .status = 200, .body = "ignored"},
      {.op = "DeleteApp", .status = 404},
      {.op = "DeleteApp",
       .status = 403,
       .error =
           R"(API error: {"status_code":403,"messages":["DeleteApp failed with status 403",""]})"},
      {.op = "CreateApp", .status = 200, .body = "not json at all"},
      {.op = "CreateApp",
       .status = 409,
       .body = R"({"message":"exists"})",
       .error = R"(API error: {"status_code":409,"messages":["CreateApp failed with status 409",)"
                R"("{\"message\":\"exists\"}"]})"},
      {.op = "CreateApp",
       .status = 404,
       .error =
           R"(API error: {"status_code":404,"messages":["CreateApp failed with status 404",""]})"},
      {.op = "CreateAppInstance",
       .status = 200,
       .body = "{\"data\":{\"message\":\"Creating\"}}\n{\"data\":{\"message\":\"Ready\"}}\n"},
      {.op = "CreateAppInstance",
       .status = 200,
       .body = "{\"data\":{\"message\":\"Creating\"}}\n{\"result\":{\"message\":\"bad "
               "flavor\",\"code\":400}}\n",
       .error =
           R"(CreateAppInstance failed to parse response: API error: {"status_code":400,"code":"400",)"
           R"("messages":["bad flavor","Creating"]})"},
      {.op = "CreateAppInstance",
       .status = 200,
       .body = "{\"data\":{\"message\":\"Creating\"}}\n{\"data\":{\"message\":\"CreateError\"}}\n{"
               "\"data\":{\"message\":\"quota exceeded\"}}",
       .error = R"(CreateAppInstance failed to parse response: API error: {"status_code":200,)"
                R"("messages":["Creating","CreateError","quota exceeded"]})"},
      {.op = "CreateAppInstance",
       .status = 404,
       .body = "no such app",
       .error =
           R"(API error: {"status_code":404,"messages":["CreateAppInstance failed with status 404","no such app"]})"},
      {.op = "ShowAppInstance",
       .status = 404,
       .error = "app instance o/i: resource not found",
       .not_found = true},
      {.op = "ShowAppInstance",
       .status = 200,
       .error = "app instance o/i in region R: resource not found",
       .not_found = true},
      {.op = "ShowAppInstance", .status = 200, .body = two_insts, .count = 1, .first = "a"},
      {.op = "ShowAppInstance",
       .status = 200,
       .body = "{\"data\":{\"message\":\"DeleteError\"}}",
       .error =
           R"(ShowAppInstance failed to parse response: API error: {"status_code":200,"messages":["DeleteError"]})"},
      {.op = "ShowAppInstances", .status = 404},
      {.op = "ShowAppInstances", .status = 200, .body = two_insts, .count = 2, .first = "a"},
      {.op = "ShowAppInstances",
       .status = 500,
       .error = "ShowAppInstances failed: HTTP request failed: POST "
                "{url}/api/v1/auth/ctrl/ShowAppInst giving up after 1 attempt(s)"},
      {.op = "DeleteAppInstance", .status = 404},
      {.op = "DeleteAppInstance", .status = 202},
      {.op = "DeleteAppInstance",
       .status = 400,
       .body = "x",
       .error =
           R"(API error: {"status_code":400,"messages":["DeleteAppInstance failed with status 400","x"]})"},
  };
  // The handler reads these two by reference, so the loop can change the answer without a new
  // server. They are declared before the server and so outlive it. Each operation returns before
  // the next case writes to them.
  int status = 0;
  std::string body;
  TestServer server(WithLogin([&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  }));
  Client c = TestClient(server.URL());
  base::OperationContext ctx;
  // The names match the op members of the table; at() throws for a name that is not listed here.
  // Each function runs its operation anew when called, after status and body have been set.
  std::map<std::string, std::function<Outcome()>> ops = {
      {"CreateApp",
       [&] {
         return Judge(c.CreateApp(ctx, NewAppInput{.Region = "R", .App = {.Key = kAppKey}}));
       }},
      {"ShowApp", [&] { return Judge(c.ShowApp(ctx, kAppKey, "R")); }},
      {"ShowApps", [&] { return Judge(c.ShowApps(ctx, kAppKey, "R")); }},
      {"DeleteApp", [&] { return Judge(c.DeleteApp(ctx, kAppKey, "R")); }},
      {"CreateAppInstance",
       [&] {
         return Judge(c.CreateAppInstance(
             ctx, NewAppInstanceInput{.Region = "R", .AppInst = {.Key = kInstKey}}));
       }},
      {"ShowAppInstance", [&] { return Judge(c.ShowAppInstance(ctx, kInstKey, "R")); }},
      {"ShowAppInstances", [&] { return Judge(c.ShowAppInstances(ctx, kInstKey, "R")); }},
      {"DeleteAppInstance", [&] { return Judge(c.DeleteAppInstance(ctx, kInstKey, "R")); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.op + " " + std::to_string(k.status) + " " + k.body);
    status = k.status;
    body = k.body;
    Outcome got = ops.at(k.op)();
    std::string want = k.error;
    // The server's address is known only at run time, so the table holds a placeholder of five
    // characters that is replaced here.
    if (auto at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, server.URL());
    // The star is dropped and the rest is taken as a prefix, for messages whose tail the table
    // leaves open.
    if (want.ends_with('*')) {
      EXPECT_THAT(got.error, ::testing::StartsWith(want.substr(0, want.size() - 1)));
    } else {
      EXPECT_EQ(got.error, want);
    }
    EXPECT_EQ(got.not_found, k.not_found);
    // The API error may be the whole text or be wrapped, as in "ShowApp failed to parse response:
    // API error: {...}". In both forms the record must still be found through the wrapping, and
    // its own text must equal the part from "API error" on.
    if (want.starts_with("API error") || want.find("API error") != std::string::npos) {
      ASSERT_TRUE(got.api.has_value());
      EXPECT_EQ(got.api->Error(), want.substr(want.find("API error")));
    }
    // The raw body is compared only when the API error is the outermost one, which is how a
    // refused status is reported. An error found while decoding a 200 starts with the operation's
    // name and is left out.
    if (want.starts_with("API error")) {
      EXPECT_EQ(got.api->Body, k.body);
    }
    EXPECT_EQ(got.count, k.count);
    EXPECT_EQ(got.first, k.first);
  }
  // One client served the whole table, so its login must be kept across calls, including those
  // that ended in an error status.
  EXPECT_EQ(server.Count("/api/v1/login"), 1);
}

// A redirect to another host is refused by every operation: their bodies
// carry tokens (a new App holds GARM's instance token and the runner
// token), and the bearer token goes with every request.
TEST(Client, NoOperationFollowsARedirectToAnotherOrigin) {
  // This server would answer 200, so a followed redirect would show up as a success or as "not
  // found" instead of the refusal expected below.
  TestServer elsewhere([](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  TestServer server(WithLogin([&](const httplib::Request& req, httplib::Response& res) {
    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would hand over the body as well.
    res.status = 307;
    res.set_header("Location", elsewhere.URL() + req.path);
  }));
  Client c = TestClient(server.URL());
  base::OperationContext ctx;
  // The two names differ for some calls: the error text starts with the operation, such as
  // ShowApps, while the URL ends with the path, such as ShowApp.
  struct Case {
    std::string operation, path;
    std::function<base::Status()> call;
  };
  // Drops the value of a Show result and keeps its error, so that these calls fit the same
  // signature as Create and Delete.
  auto status = [](const auto& result) -> base::Status {
    if (!result) return base::Fail(result.error());
    return {};
  };
  const NewAppInput new_app{.Region = "R", .App = {.Key = kAppKey, .ImagePath = "tok-in-body"}};
  const std::vector<Case> cases = {
      {"CreateApp", "CreateApp", [&] { return c.CreateApp(ctx, new_app); }},
      {"ShowApp", "ShowApp", [&] { return status(c.ShowApp(ctx, kAppKey, "R")); }},
      {"ShowApps", "ShowApp", [&] { return status(c.ShowApps(ctx, kAppKey, "R")); }},
      {"DeleteApp", "DeleteApp", [&] { return c.DeleteApp(ctx, kAppKey, "R"); }},
      {"CreateAppInstance", "CreateAppInst",
       [&] { return c.CreateAppInstance(ctx, NewAppInstanceInput{.Region = "R"}); }},
      {"ShowAppInstance", "ShowAppInst",
       [&] { return status(c.ShowAppInstance(ctx, kInstKey, "R")); }},
      {"ShowAppInstances", "ShowAppInst",
       [&] { return status(c.ShowAppInstances(ctx, kInstKey, "R")); }},
      {"DeleteAppInstance", "DeleteAppInst",
       [&] { return c.DeleteAppInstance(ctx, kInstKey, "R"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.operation);
    auto st = k.call();
    ASSERT_FALSE(st.has_value());
    const std::string url = server.URL() + "/api/v1/auth/ctrl/" + k.path;
    EXPECT_EQ(st.error().Text(), k.operation + " failed: HTTP request failed: POST " + url +
                                     " giving up after 1 attempt(s): Post \"" + url +
                                     "\": redirect to \"" + elsewhere.URL() + "/api/v1/auth/ctrl/" +
                                     k.path +
                                     "\" refused: it leads to another scheme, host or port");
  }
  // The error text alone would not prove that nothing was sent; the second server must have seen
  // no request at all.
  EXPECT_EQ(elsewhere.Requests().size(), 0u);
}

// The answer promises 1000 bytes, delivers one complete line of 12 and then breaks off, because
// the provider returns false at its second call. The complete record must not be returned as if it
// were the whole listing.
TEST(Client, CutBodyIsAReadFailure) {
  TestServer server(WithLogin([](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(1000, "application/json",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write("{\"data\":{}}\n", 12);
                               return true;
                             });
  }));
  Client c = TestClient(server.URL());
  base::OperationContext ctx;
  auto apps = c.ShowApps(ctx, kAppKey, "R");
  ASSERT_FALSE(apps.has_value());
  EXPECT_THAT(
      apps.error().Text(),
      ::testing::StartsWith("ShowApps failed to parse response: failed to read response body: "));
  // A create call for an instance reads its answer for progress and errors, so a cut body fails it
  // too, even under status 200.
  auto inst = c.CreateAppInstance(ctx, NewAppInstanceInput{.Region = "R"});
  ASSERT_FALSE(inst.has_value());
  EXPECT_THAT(inst.error().Text(),
              ::testing::StartsWith(
                  "CreateAppInstance failed to parse response: failed to read response body: "));
}

TEST(Client, CancelDuringRetryWaitAndSlowAnswer) {
  // The handler needs the server that is still being constructed. The pointer is filled in right
  // after construction and before the first call, so no request finds it null.
  TestServer* self = nullptr;
  TestServer server(WithLogin([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/auth/ctrl/ShowAppInst") self->HoldUntilTeardown();
    res.status = 503;
  }));
  self = &server;
  Client c = TestClient(server.URL());
  c.RetryOpts.MaxRetries = 3;
  // With waits of an hour, the test can end in good time only if the cancel interrupts the wait.
  c.RetryOpts.InitialDelay = 1h;
  c.RetryOpts.MaxDelay = 1h;
  {
    base::OperationContext ctx;
    std::thread canceller([&] {
      // Waiting for the counted request keeps the cancel from coming before the operation has
      // reached the server.
      server.WaitForCount("/api/v1/auth/ctrl/ShowApp", 1);
      ctx.Cancel();
    });
    auto r = c.ShowApp(ctx, kAppKey, "R");
    // The join comes before the assertions because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "ShowApp failed: HTTP request failed: context canceled");
    EXPECT_TRUE(base::Is(r.error(), base::ErrContextCanceled()));
  }
  {
    // A cancelled context stays out of the second part, which needs one of its own. Here the
    // server withholds its answer, so the cancel meets a request in flight and not a retry wait.
    base::OperationContext ctx;
    std::thread canceller([&] {
      server.WaitForCount("/api/v1/auth/ctrl/ShowAppInst", 1);
      ctx.Cancel();
    });
    auto r = c.ShowAppInstances(ctx, kInstKey, "R");
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "ShowAppInstances failed: HTTP request failed: context canceled");
  }
}

TEST(Client, HandleErrorResponseKeepsTheBody) {
  // No server listens for this test: the response is built by hand and passed straight to the
  // handler.
  Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  http::Response resp{.StatusCode = 403, .Body = "denied"};
  base::Error err = c.handleErrorResponse(resp, "DeleteApp");
  // The pointer leads into err, so err has to stay alive while api is used; it is set again below
  // from the second error.
  const APIError* api = base::As<APIError>(err);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 403);
  // The code stays empty for an error made from the HTTP status; in the cases above it is filled
  // from a result line in the body.
  EXPECT_EQ(api->Code, "");
  EXPECT_EQ(api->Messages,
            (std::vector<std::string>{"DeleteApp failed with status 403", "denied"}));
  EXPECT_EQ(api->Body, "denied");
  // A body cut short still gives what arrived.
  resp.Body = "par";
  resp.BodyError = base::Error("connection reset");
  base::Error cut = c.handleErrorResponse(resp, "DeleteApp");
  api = base::As<APIError>(cut);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Messages.back(), "par");
}

}  // namespace
}  // namespace tarnvelo::v2
