// Decoding the bootstrap record and writing the instance record.
#include "hostprotocol/bootstrap.h"

#include <gtest/gtest.h>

#include "hostprotocol/instance.h"
#include "testing/status_matchers.h"

namespace hostprotocol {
namespace {

// One record sets each member that the checks below read, plus a member the record has no field
// for, whose nested value must be skipped without an error. The keys mix styles, such as
// "repo_url" beside "callback-url", so the JSON name of a field can't be derived from its C++
// name.
TEST(Bootstrap, DecodesEveryField) {
  auto b = DecodeInstanceBootstrap(R"({
    "name": "runner-1",
    "tools": [{"os": "linux", "architecture": "x64", "download_url": "https://d", "filename": "f.tgz",
               "temp_download_token": null, "sha256_checksum": "abc"}, null],
    "repo_url": "https://github.com/acme/repo",
    "callback-url": "https://garm/callback",
    "metadata-url": "https://garm/metadata",
    "instance-token": "tok",
    "ssh-keys": ["ssh-ed25519 AAAA"],
    "extra_specs": {"a": 1},
    "github-runner-group": "group",
    "ca-cert-bundle": "aGVsbG8=",
    "arch": "amd64",
    "os_type": "linux",
    "flavor": "small",
    "image": "ghcr.io/acme/runner:1",
    "labels": ["self-hosted", "x64"],
    "pool_id": "pool-1",
    "user_data_options": {"disable_updates_on_boot": true, "extra_packages": ["git"],
                          "enable_boot_debug": true},
    "jit_config_enabled": true,
    "unknown": {"deep": [1, 2, {"x": null}]}
  })");
  // Has to pass before b is dereferenced; a failed decode holds an error and no record.
  ASSERT_OK(b);
  EXPECT_EQ(b->name, "runner-1");
  // An assertion and not an expectation, because tools[0] and tools[1] are indexed below. The null
  // element counts towards the size of 2.
  ASSERT_EQ(b->tools.size(), 2u);
  EXPECT_EQ(b->tools[0].os, "linux");
  EXPECT_EQ(b->tools[0].architecture, "x64");
  EXPECT_EQ(b->tools[0].download_url, "https://d");
  EXPECT_EQ(b->tools[0].filename, "f.tgz");
  // A JSON null leaves the optional without a value, which differs from an empty string.
  EXPECT_FALSE(b->tools[0].temp_download_token.has_value());
  EXPECT_EQ(b->tools[0].sha256_checksum, "abc");
  // The null element of the array keeps its place as a default tool, so the positions of the other
  // elements don't shift.
  EXPECT_FALSE(b->tools[1].os.has_value());
  EXPECT_EQ(b->repo_url, "https://github.com/acme/repo");
  EXPECT_EQ(b->callback_url, "https://garm/callback");
  EXPECT_EQ(b->metadata_url, "https://garm/metadata");
  EXPECT_EQ(b->instance_token, "tok");
  EXPECT_EQ(b->ssh_keys, std::vector<std::string>{"ssh-ed25519 AAAA"});
  // The space after the colon survives, because the value is kept as source text and not written
  // anew from parsed JSON.
  EXPECT_EQ(b->extra_specs.text, R"({"a": 1})");
  EXPECT_EQ(b->github_runner_group, "group");
  // The field holds the decoded bytes: the 8 characters "aGVsbG8=" with one pad stand for the 5
  // bytes of "hello".
  EXPECT_EQ(b->ca_cert_bundle.data, "hello");
  EXPECT_EQ(b->arch, "amd64");
  EXPECT_EQ(b->os_type, "linux");
  EXPECT_EQ(b->flavor, "small");
  EXPECT_EQ(b->image, "ghcr.io/acme/runner:1");
  EXPECT_EQ(b->labels, (std::vector<std::string>{"self-hosted", "x64"}));
  EXPECT_EQ(b->pool_id, "pool-1");
  EXPECT_TRUE(b->user_data_options.disable_updates_on_boot);
  EXPECT_EQ(b->user_data_options.extra_packages, std::vector<std::string>{"git"});
  EXPECT_TRUE(b->user_data_options.enable_boot_debug);
  EXPECT_TRUE(b->jit_config_enabled);
}

TEST(Bootstrap, ExtraSpecsKeptByteForByte) {
  // Here want is the exact text expected, inner white space included; the white space around the
  // value is not part of it.
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"({"name":"r"})", "{}"},
      {"null", "{}"},
      {R"({"extra_specs":null})", "null"},
      {"{\"extra_specs\" :\n { \"k\" : [ 1, 2 ],\n\t\"s\": \"a}b\\\"\" } \n}",
       "{ \"k\" : [ 1, 2 ],\n\t\"s\": \"a}b\\\"\" }"},
      {R"({"extra_specs":"text"})", R"("text")"},
      {R"({"extra_specs":-1.5e3,"name":"r"})", "-1.5e3"},
      {R"({"extra_specs":[ ]})", "[ ]"},
      {R"({"extra_specs":{"a":1},"extra_specs":{"b":2}})", R"({"b":2})"},
      {R"({"Extra_Specs":{"folded":true}})", R"({"folded":true})"},
      {R"({"extra\u005fspecs":{"escaped":1}})", R"({"escaped":1})"},
      {R"({"x":{"extra_specs":{"nested":1}},"y":"extra_specs"})", "{}"},
      {R"({"tools":[{"extra_specs":1}], "name":"extra_specs"})", "{}"},
  };
  for (const auto& c : cases) {
    auto b = DecodeInstanceBootstrap(c.json);
    ASSERT_OK(b) << c.json;
    EXPECT_EQ(b->extra_specs.text, c.want) << c.json;
  }
}

// The keys differ from the field names in case alone; hyphen and underscore aren't interchanged
// here, as "Callback-URL" keeps the hyphen of "callback-url".
TEST(Bootstrap, KeysMatchIgnoringCase) {
  auto b = DecodeInstanceBootstrap(R"({"Name":"r","POOL_ID":"p","Callback-URL":"c","unknown":1})");
  ASSERT_OK(b);
  EXPECT_EQ(b->name, "r");
  EXPECT_EQ(b->pool_id, "p");
  EXPECT_EQ(b->callback_url, "c");
}

// A null is accepted whatever the type of the field, be it string, array, bool, bytes or object,
// and leaves the field at its default. A record that is null as a whole decodes to the same
// defaults and isn't an error.
TEST(Bootstrap, NullFieldsStayEmptyAndTopLevelNullIsAnEmptyRecord) {
  auto b =
      DecodeInstanceBootstrap(R"({"name":null,"labels":null,"tools":null,"jit_config_enabled":null,
                                       "ca-cert-bundle":null,"user_data_options":null})");
  ASSERT_OK(b);
  EXPECT_EQ(b->name, "");
  EXPECT_TRUE(b->labels.empty());
  EXPECT_FALSE(b->jit_config_enabled);

  // White space on both sides of the top-level value is allowed.
  auto empty = DecodeInstanceBootstrap(" null ");
  ASSERT_OK(empty);
  EXPECT_EQ(empty->name, "");
  // The default of the extra specs is an empty object and not an empty string, so the text is
  // valid JSON even when nothing was given.
  EXPECT_EQ(empty->extra_specs.text, "{}");
}

// The wording is part of what is tested. A type error names the path to the field with dots and
// without array indexes: a bad "os" in the first tool is reported as tools.os. Text that merely
// stops early is "unexpected end of JSON input", as is text of white space alone. A raw newline
// inside a string is malformed, although that text stops early too. A second value after the first
// is malformed as well. The base64 offset counts from 0, so in "aGk@" the bad character is at byte
// 3.
TEST(Bootstrap, DecodingErrors) {
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"({"labels":"x64"})", "json: cannot unmarshal string into field labels of type array"},
      {R"({"name":5})", "json: cannot unmarshal number into field name of type string"},
      {R"({"jit_config_enabled":"yes"})",
       "json: cannot unmarshal string into field jit_config_enabled of type bool"},
      {R"({"tools":[{"os":1}]})",
       "json: cannot unmarshal number into field tools.os of type string"},
      {R"({"user_data_options":{"extra_packages":"git"}})",
       "json: cannot unmarshal string into field user_data_options.extra_packages of type array"},
      {R"({"ca-cert-bundle":"aGk@"})", "illegal base64 data at input byte 3"},
      {"[]", "json: cannot unmarshal array into a value of type object"},
      {R"("text")", "json: cannot unmarshal string into a value of type object"},
      {"42", "json: cannot unmarshal number into a value of type object"},
      {"true", "json: cannot unmarshal bool into a value of type object"},
      {R"({"name":"r"} {"name":"s"})", "invalid JSON: malformed text"},
      {R"({"name":"r"}x)", "invalid JSON: malformed text"},
      {R"({"name":"r",})", "invalid JSON: malformed text"},
      {R"({"name":"r")", "unexpected end of JSON input"},
      {"{\"name\":\"r\n", "invalid JSON: malformed text"},
      {"\n\t ", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(DecodeInstanceBootstrap(c.json), testing_support::ErrorIs(c.want)) << c.json;
  }
}

// The CA bundle as Go reads a []byte: base64 text, or an array of the
// bytes' numbers, each read as a uint8 is (digits alone, up to 255; null
// leaves a 0); the first element that is no such number fails the record.
TEST(Bootstrap, CACertBundleFromAnArrayOfNumbers) {
  using testing_support::ErrorIs;
  // An empty error means that decoding must succeed and give bytes; otherwise bytes is unused. The
  // bytes of [0,null,7] are built with an explicit length of 3, as a plain C string would end at
  // the first zero. The number 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits, so
  // it shows that overflow is noticed. In [1,"a",300] the string is reported and not the 300
  // behind it.
  struct Case {
    std::string bundle, bytes, error;
  } cases[] = {
      {"[1,2,255]", "\x01\x02\xff", ""},
      {"[ 104 , 105 ]", "hi", ""},
      {"[]", "", ""},
      {"[0,null,7]", std::string("\0\0\x07", 3), ""},
      {"[256]", "", "json: cannot unmarshal number 256 into field ca-cert-bundle of type uint8"},
      {"[-1]", "", "json: cannot unmarshal number -1 into field ca-cert-bundle of type uint8"},
      {"[-0]", "", "json: cannot unmarshal number -0 into field ca-cert-bundle of type uint8"},
      {"[1.0]", "", "json: cannot unmarshal number 1.0 into field ca-cert-bundle of type uint8"},
      {"[1e2]", "", "json: cannot unmarshal number 1e2 into field ca-cert-bundle of type uint8"},
      {"[18446744073709551616]", "",
       "json: cannot unmarshal number 18446744073709551616 into field ca-cert-bundle of type "
       "uint8"},
      {R"([1,"a",300])", "",
       "json: cannot unmarshal string into field ca-cert-bundle of type uint8"},
      {"[true]", "", "json: cannot unmarshal bool into field ca-cert-bundle of type uint8"},
      {"[[1]]", "", "json: cannot unmarshal array into field ca-cert-bundle of type uint8"},
      {"[{}]", "", "json: cannot unmarshal object into field ca-cert-bundle of type uint8"},
  };
  for (const Case& c : cases) {
    // The case is spliced in as raw JSON: "[1,2,255]" gives
    // {"name":"r","ca-cert-bundle":[1,2,255]}.
    auto b = DecodeInstanceBootstrap(R"({"name":"r","ca-cert-bundle":)" + c.bundle + "}");
    if (c.error.empty()) {
      ASSERT_OK(b) << c.bundle;
      EXPECT_EQ(b->ca_cert_bundle.data, c.bytes) << c.bundle;
      // The member before the bundle must come through unharmed by the array form.
      EXPECT_EQ(b->name, "r");
    } else {
      EXPECT_THAT(b, ErrorIs(c.error)) << c.bundle;
    }
  }
}

// These inputs need only yield an error instead of a crash or a record; the wording is left open.
TEST(Bootstrap, HostileInputFailsCleanly) {
  // Balanced brackets, so depth is the strain here and not a missing end; an array would also be
  // the wrong type for the record.
  std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
  std::string deep_specs = R"({"extra_specs":)" + std::string(5000, '{') + "}";
  // The 10000 arrays sit inside the record's own object, which makes 10001 levels. The next test
  // accepts 5000 arrays in the same place, so the limit on depth lies between the two.
  std::string too_deep_specs =
      R"({"name":"r","extra_specs":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  // Two of these differ from accepted texts in one detail. A number like 1e400 is allowed in an
  // unknown member, so the comma before the closing brace is what must fail. A byte 0xFF inside a
  // string is replaced, but the one after the closing brace must fail.
  for (const std::string& json :
       {deep_array, deep_specs, too_deep_specs, std::string("{\"name\":\"a\0b\"}", 13),
        std::string(100000, '{'), std::string(R"({"name":"r","u":1e400,})"),
        std::string("{\"name\":\"\xff\"}\xff")}) {
    auto b = DecodeInstanceBootstrap(json);
    // The message shows the first 60 bytes, since some inputs are 200000 bytes long.
    EXPECT_FALSE(b.has_value()) << json.substr(0, 60);
  }
}

// Valid JSON that simdjson refuses is read as Go reads it, anywhere in the
// record: the extra specs stay byte for byte, strings get U+FFFD.
TEST(Bootstrap, ValidTextsThatSimdjsonRefuses) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  // Valid and balanced, but deeper than the 1024 levels simdjson allows by default.
  const std::string nested = std::string(5000, '[') + std::string(5000, ']');
  struct Case {
    std::string json, name, extra_specs;
  } cases[] = {
      {.json = R"({"name":"r","extra_specs":{"x": 1e400, "runner_ephemeral":false}})",
       .name = "r",
       .extra_specs = R"({"x": 1e400, "runner_ephemeral":false})"},
      {.json = R"({"name":"r","extra_specs":123456789012345678901234567890})",
       .name = "r",
       .extra_specs = "123456789012345678901234567890"},
      {.json = R"({"name":"r","extra_specs":-1e999})", .name = "r", .extra_specs = "-1e999"},
      {.json = R"({"name":"r","u":123456789012345678901234567890,"v":{"w":[1e400]}})",
       .name = "r",
       .extra_specs = "{}"},
      {.json = R"({"name":"r\ud800","extra_specs":{"s":"\udc00"}})",
       .name = "r" + fffd,
       .extra_specs = R"({"s":"\udc00"})"},
      {.json = "{\"name\":\"r\xff\",\"extra_specs\":{\"s\":\"\xfe\"}}",
       .name = "r" + fffd,
       .extra_specs = "{\"s\":\"\xfe\"}"},
      {.json = "{\"name\":\"r\",\"labels\":[\"\xc3\"],\"extra_specs\":{}}",
       .name = "r",
       .extra_specs = "{}"},
      {.json = R"({"name":"r","extra_specs":{"deep":)" + nested + "}}",
       .name = "r",
       .extra_specs = R"({"deep":)" + nested + "}"},
      {.json = R"({"name":"r","u":)" + nested + "}", .name = "r", .extra_specs = "{}"},
      {.json = R"({"extra\ud800_specs":1,"Extra_Specs":{"k":"\ud800"},"name":"r"})",
       .name = "r",
       .extra_specs = R"({"k":"\ud800"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 80));
    auto b = DecodeInstanceBootstrap(c.json);
    ASSERT_OK(b);
    EXPECT_EQ(b->name, c.name);
    EXPECT_EQ(b->extra_specs.text, c.extra_specs);
  }

  auto labels = DecodeInstanceBootstrap("{\"labels\":[\"x\xc3\",\"\\ud83d\\ude00\\ud83d\"]}");
  ASSERT_OK(labels);
  EXPECT_EQ(labels->labels, (std::vector<std::string>{"x" + fffd, "\xF0\x9F\x98\x80" + fffd}));
}

TEST(InstanceInfoJson, OmitsEmptyMembersAndKeepsOrder) {
  struct Case {
    InstanceInfo info;
    std::string want;
  } cases[] = {
      {{}, "{}"},
      {{.provider_id = "garm-abcdefgh-r1",
        .name = "garm-abcdefgh-r1",
        .os_type = "linux",
        .os_arch = "amd64",
        .status = "running"},
       R"({"provider_id":"garm-abcdefgh-r1","name":"garm-abcdefgh-r1","os_type":"linux",)"
       R"("os_arch":"amd64","status":"running"})"},
      {{.provider_id = "p",
        .name = "n",
        .os_type = "t",
        .os_name = "on",
        .os_version = "ov",
        .os_arch = "oa",
        .addresses = {{.address = "10.0.0.1", .type = "private"}, {}},
        .status = "s",
        .provider_fault = json::Bytes{std::string("\xff\x00", 2)}},
       R"({"provider_id":"p","name":"n","os_type":"t","os_name":"on","os_version":"ov",)"
       R"("os_arch":"oa","addresses":[{"address":"10.0.0.1","type":"private"},)"
       R"({"address":"","type":""}],"status":"s","provider_fault":"/wA="})"},
      {{.name = "a<b>&c\xe2\x80\xa8\xff"}, R"({"name":"a\u003cb\u003e\u0026c\u2028\ufffd"})"},
  };
  for (const auto& c : cases) {
    auto text = json::Marshal(c.info);
    // Guards the dereference of text on the next line.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.want);
  }
  // An empty list must be an array and not null.
  EXPECT_EQ(json::Marshal(std::vector<InstanceInfo>{}).value(), "[]");
}

}  // namespace
}  // namespace hostprotocol
