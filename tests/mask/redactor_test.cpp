// Masking the run's secrets: every form and every occurrence, overlapping
// and nested secrets, the encodings a platform may echo them in, short
// secrets, JSON that stays JSON, and the logger applying it.
#include "mask/redactor.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/log.h"
#include "json/reader.h"
#include "mask/registry.h"
#include "testing/log_capture.h"

namespace mask {
namespace {

using base::EncodeBase64;
using base::kBase64Standard;

std::string Masked(const Redactor& r, std::string text) {
  r.Apply(text);
  return text;
}

struct Case {
  std::string in, want;
};

void ExpectMasked(const Redactor& r, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Masked(r, c.in), c.want);
  }
}

TEST(Redactor, MasksEveryFormAndOccurrence) {
  Redactor r;
  r.Add("");  // matches nowhere rather than everywhere
  r.Add("pa55<w\"rd");
  r.Add("tok");
  r.Add("abababab");
  r.Add("secret-token-long");
  r.Add("token-lo");
  ExpectMasked(r,
               {
                   {"nothing here", "nothing here"},
                   {"", ""},
                   {"login failed: pa55<w\"rd", "login failed: xxxxx"},
                   // As JSON writes it and as %q writes it.
                   {R"({"password":"pa55\u003cw\"rd"})", R"({"password":"xxxxx"})"},
                   {R"(error "pa55<w\"rd")", R"(error "xxxxx")"},
                   {R"("{\"password\":\"pa55\\u003cw\\\"rd\"}")", R"("{\"password\":\"xxxxx\"}")"},
                   {"tok tok;tok", "xxxxx xxxxx;xxxxx"},
                   // A secret inside a longer one, and touching secrets:
                   // one mask, nothing of either left.
                   {"Bearer secret-token-long.", "Bearer xxxxx."},
                   {"secret-token-longtoken-lo", "xxxxx"},
                   // Overlapping occurrences of one secret.
                   {"xabababababy", "xxxxxxy"},
               });
}

// A platform echoes a request in its own encoding: \u escapes in either
// hex case for any character and in any mix with raw ones, \/, percent and
// form encoding, base64 of the password and of the Basic login.
TEST(Redactor, FindsASecretInTheEncodingsAPlatformEchoesItIn) {
  Redactor r;
  r.AddLogin("garm", "p\u00e4ssw\u00f6rd-1");  // pässwörd-1
  r.Add("pa<ss+word/x y");
  r.Add("\U0001F600-emoji-token");
  ExpectMasked(
      r, {
             {R"("p\u00e4ssw\u00f6rd-1")", R"("xxxxx")"},
             {R"("p\u00E4ssw\u00F6rd-1")", R"("xxxxx")"},
             {"[p\\u00e4ssw\u00f6rd-1]", "[xxxxx]"},  // one escaped, one raw
             {R"(\u0070\u00e4\u0073sw\u00f6rd\u002d1)", "xxxxx"},
             {"a=p%C3%A4ssw%C3%B6rd-1&b", "a=xxxxx&b"},
             {"a=p%c3%a4ssw%c3%b6rd%2D1&b", "a=xxxxx&b"},
             {R"(pa\u003Css\u002Bword\/x y)", "xxxxx"},
             {R"(pa\u003css+word\/x\u0020y)", "xxxxx"},
             {"pa%3Css%2Bword%2Fx+y.", "xxxxx."},  // form encoding
             {"pa%3Css%2Bword%2Fx%20y.", "xxxxx."},
             {"pa%3Css+word%2Fx%20y.",
              "xxxxx."},  // a raw '+' and %20
                          // Escaped twice, as an error text quoting a JSON answer holds it.
             {R"("{\"p\":\"p\\u00E4ssw\\u00f6rd-1\"}")", R"("{\"p\":\"xxxxx\"}")"},
             // A surrogate pair and Go's long form.
             {R"(t=\ud83d\ude00-emoji-token;)", "t=xxxxx;"},
             {R"(t=\U0001F600-emoji-token;)", "t=xxxxx;"},
             // base64 of the password, padded or not, either alphabet.
             {"pw cMOkc3N3w7ZyZC0x", "pw xxxxx"},
             {"pw cGE8c3Mrd29yZC94IHk=", "pw xxxxx"},
             {"pw cGE8c3Mrd29yZC94IHk.", "pw xxxxx."},
             {"pw cGE8c3Mrd29yZC94IHk", "pw xxxxx"},
             {"t=8J+YgC1lbW9qaS10b2tlbg==;", "t=xxxxx;"},
             {"t=8J-YgC1lbW9qaS10b2tlbg;", "t=xxxxx;"},
             {R"(pw cGE8c3Mrd29yZC94IHk\u003d)", "pw xxxxx"},
             // The Basic header, and its '=' and '/' as JSON may escape them.
             {"Authorization: Basic Z2FybTpww6Rzc3fDtnJkLTE=\n", "Authorization: Basic xxxxx\n"},
             {R"(Basic Z2FybTpww6Rzc3fDtnJkLTE\u003d)", "Basic xxxxx"},
             // Inside a longer base64 text, at each of the three offsets: the
             // digits that the neighbours share stay.
             {"QUFwYTxzcyt3b3JkL3ggeUJC", "QUFxxxxxUJC"},
             {"QXBhPHNzK3dvcmQveCB5QkI=", "QXxxxxxQkI="},
             {"cGE8c3Mrd29yZC94IHlCQg==", "xxxxxlCQg=="},
         });
}

// Encodings inside encodings, as a platform that echoes a request nests
// them: a manifest's JSON string inside a JSON body inside an error text,
// base64 and percent encoding of JSON, a password partly percent-encoded in
// a quoted Location, base64 in lines of 76 columns.
TEST(Redactor, FindsASecretInsideNestedEncodings) {
  Redactor r;
  r.Add("s3cr&t-runner-token");
  r.Add("it\"tok-long");
  r.AddLogin("garm", "Tiger&Lion-2027");
  ExpectMasked(
      r, {
             {R"(error: "{\"manifest\":\"{\\\"token\\\":\\\"s3cr\\\\u0026t-runner-token\\\"}\"}")",
              R"(error: "{\"manifest\":\"{\\\"token\\\":\\\"xxxxx\\\"}\"}")"},
             {R"(e: {\"m\":\"{\\\"t\\\":\\\"it\\\\\\\"tok-long\\\"}\"})",
              R"(e: {\"m\":\"{\\\"t\\\":\\\"xxxxx\\\"}\"})"},
             // base64 of {"password": "Tiger\u0026Lion-2027"}: the digits that
             // the password's bytes fill alone.
             {"eyJwYXNzd29yZCI6ICJUaWdlclx1MDAyNkxpb24tMjAyNyJ9", "eyJwYXNzd29yZCI6ICJxxxxxyJ9"},
             {"body=%22Tiger%5Cu0026Lion-2027%22&x", "body=%22xxxxx%22&x"},
             {R"("{\"Location\":\"https://garm:Tiger%26Lion\\u002d2027@h\"}")",
              R"("{\"Location\":\"https://garm:xxxxx@h\"}")"},
         });
  // Bytes 170 to 185 of the encoded text are the password's: digits 227 to
  // 245, across the end of the third line.
  const std::string b64 = EncodeBase64(
      std::string(170, 'x') + "Tiger&Lion-2027" + std::string(60, 'y'), kBase64Standard, true);
  for (std::string line_break : {"\n", "\r\n"}) {
    std::string text;
    for (std::size_t at = 0; at < b64.size(); at += 76) {
      text += (at > 0 ? line_break : "") + b64.substr(at, 76);
    }
    auto source = [&](std::size_t digit) { return digit + digit / 76 * line_break.size(); };
    std::string want = text.substr(0, source(227)) + "xxxxx" + text.substr(source(245) + 1);
    EXPECT_EQ(Masked(r, "cert:\n" + text + "\n"), "cert:\n" + want + "\n");
  }
  // At a run's end the mask takes its last digits and padding too.
  const std::string end =
      EncodeBase64(std::string(130, 'x') + "Tiger&Lion-2027", kBase64Standard, true);
  ASSERT_EQ(end.size(), 196u);
  EXPECT_EQ(Masked(r, end.substr(0, 76) + "\n" + end.substr(76, 76) + "\n" + end.substr(152) + "."),
            end.substr(0, 76) + "\n" + end.substr(76, 76) + "\n" + end.substr(152, 22) + "xxxxx.");
}

// A secret under kShortSecret bytes is masked only where it stands alone,
// so that "e" leaves "failed" whole and "1" leaves "10" alone.
TEST(Redactor, MasksAShortSecretOnlyWhereItStandsAsAWholeWord) {
  Redactor r;
  r.Add("e");
  r.Add("1");
  r.Add("\"");
  r.Add("tok3n-7");  // 7 bytes
  ExpectMasked(r, {
                      {"login failed: refused", "login failed: refused"},
                      {"e", "xxxxx"},
                      {"password e refused", "password xxxxx refused"},
                      {R"({"password":"e"})", R"({"password":"xxxxx"})"},
                      {R"("{\"password\":\"e\"}")", R"("{\"password\":\"xxxxx\"}")"},
                      {R"(pw=\u0065;)", "pw=xxxxx;"},
                      {"10 of 1", "10 of xxxxx"},
                      {"user_1 1a a1 \u00e41", "user_1 1a a1 \u00e41"},
                      {R"(say "hi")", R"(say "hi")"},
                      {R"(token " here)", R"(token xxxxx here)"},
                      {"tok3n-7 xtok3n-7 tok3n-7x tok3n-7-2", "xxxxx xtok3n-7 tok3n-7x tok3n-7-2"},
                      {"fra-1 -1 1. (1)", "fra-1 -1 xxxxx. (xxxxx)"},
                      // base64 of "a 1 b c d e f g h i j": decoded bytes may be
                      // anything, a short form there is no word.
                      {"id YSAxIGIgYyBkIGUgZiBnIGggaSBq", "id YSAxIGIgYyBkIGUgZiBnIGggaSBq"},
                  });
}

// Masked JSON stays JSON: only strings' contents change, a number or
// literal that a long secret covers becomes a string, and what a short
// secret matches outside strings stays. A log line of JSON is JSON after
// its words.
TEST(Redactor, KeepsJSONValid) {
  Redactor r;
  r.Add("true");
  r.Add("1");
  r.Add("12345678");
  r.Add("ab\",\"cd");   // spans two strings and the comma between them
  r.Add("u00e4-long");  // starts inside an escape
  ExpectMasked(r, {
                      {R"({"ok":true,"step":1,"s":"true","n":12345678})",
                       R"({"ok":true,"step":1,"s":"xxxxx","n":"xxxxx"})"},
                      {R"(["ab","cd",1])", R"(["xxxxx","xxxxx",1])"},
                      {R"(["\u00e4-long"])", R"(["xxxxx"])"},
                      {"Executing with PodSpec {\"a\":[1,true,\"1\"]}\n",
                       "Executing with PodSpec {\"a\":[1,true,\"xxxxx\"]}\n"},
                      // No JSON: a whole word is masked wherever it stands.
                      {R"(ok:true step:1 {"a":1)", R"(ok:xxxxx step:xxxxx {"a":xxxxx)"},
                  });
  json::Parser parser;
  for (std::string text : {R"({"ok":true,"step":1,"s":"true","n":12345678})", R"(["ab","cd",1])",
                           R"([1,"\u00e4-long",true])"}) {
    r.Apply(text);
    EXPECT_TRUE(parser.Parse(text).has_value()) << text;
  }
}

// A mask takes whole escapes and whole UTF-8 characters, at either end.
TEST(Redactor, GrowsMasksToWholeEscapesAndCharacters) {
  Redactor r;
  r.Add(R"(long-secret\u00)");  // ends inside an escape
  r.Add("u00e4-other");         // starts inside one
  r.Add(
      "\xa4"
      "end-of-it");          // starts inside a character
  r.Add("start-of-it\xc3");  // ends inside one
  ExpectMasked(r, {
                      {R"(["long-secret\u00e4"])", R"(["xxxxx"])"},
                      {R"(["\u00e4-other"])", R"(["xxxxx"])"},
                      {"a \xc3\xa4"
                       "end-of-it b",
                       "a xxxxx b"},
                      {"a start-of-it\xc3\xa4 b", "a xxxxx b"},
                  });
}

// Tokens a platform may choose to make a search slow, in texts of near
// matches: each occurrence is masked, and nothing else.
TEST(Redactor, MasksLongTokensOfOneLetterAmongNearMatches) {
  const std::string run = "b" + std::string(70000, 'a');
  const std::string near = std::string(70000, 'a') + "b";
  Redactor r;
  r.Add(run);
  r.Add(near);
  const std::string as(100000, 'a');
  ExpectMasked(
      r, {
             {as, as},
             {as + "b" + as, as.substr(0, 30000) + "xxxxx" + as.substr(0, 30000)},
             {"x" + run + "." + run.substr(1) + "c" + run, "xxxxxx." + run.substr(1) + "cxxxxx"},
         });
}

TEST(Redactor, LeavesTextBeforeTheStartAlone) {
  Redactor r;
  r.Add("2025");
  std::string line = "2025/01/31 14:30:00 got 2025";
  r.Apply(line, 20);
  EXPECT_EQ(line, "2025/01/31 14:30:00 got xxxxx");
  std::string shorter = "20";
  r.Apply(shorter, 5);
  EXPECT_EQ(shorter, "20");
}

// As the entry installs it.
TEST(Redactor, TheLoggerMasksTheRunsSecretsButNotItsTimestamp) {
  base::log::SetMask(RedactInPlace);
  RegisterSecret("0");  // a digit of every timestamp
  RegisterSecret("hunter2");
  std::string line;
  {
    testing_support::LogCapture capture;
    base::log::Print("echoed: {\"password\":\"hunter2\"} 10 0");
    line = capture.Text();
  }
  ASSERT_GT(line.size(), 20u);
  EXPECT_EQ(line.substr(20), "echoed: {\"password\":\"xxxxx\"} 10 xxxxx\n");
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(Redact("a 0 and hunter2"), "a xxxxx and xxxxx");
  base::log::SetMask(nullptr);
}

}  // namespace
}  // namespace mask
