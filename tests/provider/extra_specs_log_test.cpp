// The extra specs as the log shows them: the install template and the
// instance token left out, everything else written as it came (compacted
// once anything is left out).
#include "provider/extra_specs_log.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"

namespace provider {
namespace {

TEST(ExtraSpecsLogText, LeavesOutTheTemplateAndTheTokenAndKeepsTheRest) {
  const std::string token = "tok-3f2a9c1d";
  const std::string tmpl = base::EncodeBase64("BEARER_TOKEN=" + token + "\n");
  struct Case {
    std::string extra_specs, logged;
  } cases[] = {
      {"", ""},
      {R"({ "a" : 1 })", R"({ "a" : 1 })"},
      {"not json", "(left out: not readable as JSON)"},
      {R"({"runner_install_template":")" + tmpl + R"(","n":1})",
       R"({"runner_install_template":"","n":1})"},
      // Numbers as written, literals, nesting, escapes as Go writes them,
      // empty members, a key that only folds to the template's.
      {R"({"Runner_Install_Template" : ")" + tmpl +
           R"(", "f": 1.50, "e": -2E+3, "big": 123456789012345678901234567890,)"
           R"( "t": true, "x": null, "l": [ [], {}, [1, "a<b>&\u2028"] ],)"
           R"( "o": {"k": {"runner_install_template": "nested stays"}}, "s": "\u00e9\/"})",
       R"({"Runner_Install_Template":"","f":1.50,"e":-2E+3,"big":123456789012345678901234567890,)"
       R"("t":true,"x":null,"l":[[],{},[1,"a\u003cb\u003e\u0026\u2028"]],)"
       R"("o":{"k":{"runner_install_template":"nested stays"}},"s":"é/"})"},
      {R"({"note":"a )" + token + " b " + token + R"("})", R"({"note":"a xxxxx b xxxxx"})"},
      {R"({"other":[")" + base::EncodeBase64("x" + token, base::kBase64URL, false) + R"(",2]})",
       R"({"other":["",2]})"},
      {R"([")" + token + R"(", 1e400])", R"(["xxxxx",1e400])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtraSpecsLogText(c.extra_specs, token), c.logged) << c.extra_specs;
  }
}

}  // namespace
}  // namespace provider
