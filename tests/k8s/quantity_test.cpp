// Resource quantities: the reference table, canonical forms, the texts that
// Kubernetes keeps, rounding, the binary cap, exponents and rejected texts.
#include "k8s/quantity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "json/codec.h"
#include "testing/status_matchers.h"

namespace k8s {
namespace {

// Reads one JSON value into a quantity and writes it back.
std::string RoundTrip(std::string_view json) {
  Quantity q;
  auto st = json::Unmarshal(json, q);
  if (!st) return "error: " + st.error().Text();
  return json::Marshal(q).value();
}

TEST(Quantity, ReferenceTable) {
  std::ifstream in(K8S_TESTDATA_DIR "/quantities.tsv");
  ASSERT_TRUE(in) << "quantities.tsv";
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(RoundTrip(line.substr(0, tab)), line.substr(tab + 1)) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 24);
}

TEST(Quantity, CanonicalForms) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      // binary: largest exact suffix, decimal below 1Ki or when not whole
      {"1Ki", "1Ki"},
      {"1024Ki", "1Mi"},
      {"1048576Ki", "1Gi"},
      {"1.5Mi", "1536Ki"},
      {"1023Ki", "1023Ki"},
      {"0.5Ki", "512"},
      {"0.1Ki", "102400m"},
      {"1Ei", "1Ei"},
      {"7Ei", "7Ei"},
      {"1024Ei", "9223372036854775807"},
      {"-2048Mi", "-2Gi"},
      {"-1Ki", "-1Ki"},
      {"-1023", "-1023"},
      // decimal: largest suffix whose exponent is a multiple of three
      {"1k", "1k"},
      {"1000k", "1M"},
      {"1500k", "1500k"},
      {"0.001k", "1"},
      {"1u", "1u"},
      {"1000u", "1m"},
      {"1000n", "1u"},
      {"12345n", "12345n"},
      {"1.5M", "1500k"},
      {"1E", "1E"},
      {"9E", "9E"},
      {"1.000", "1"},
      {"-1.5", "-1500m"},
      {"-0", "0"},
      {"-0Gi", "0"},
      {"0.0", "0"},
      {"100T", "100T"},
      {"1P", "1P"},
      // exponents stay exponents, also in multiples of three
      {"1e3", "1e3"},
      {"1.5e3", "1500"},
      {"12e-1", "1200e-3"},
      {"1e-9", "1e-9"},
      {"100e-2", "1"},
      {"1e18", "1e18"},
      {"0e5", "0"},
      {"-25e2", "-2500"},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.in);
    ASSERT_OK(q) << c.in;
    EXPECT_EQ(q->String(), c.want) << c.in;
  }
}

TEST(Quantity, KeepsTheTextItReadsInCanonicalShape) {
  // Kept: up to 18 digits no finer than billionths; decimal with an
  // exponent that is a multiple of three, no leading zero digit left after
  // the zeros Kubernetes strips, no "000" at the end; binary with a number
  // not divisible by 8. Everything else is written in canonical form.
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"1E6", "1E6"},
      {"1e0", "1e0"},
      {"5e0", "5e0"},
      {"1E3", "1E3"},
      {"1e+3", "1e+3"},
      {"1.5e-2", "1.5e-2"},
      {"100m", "100m"},
      {"10E", "10E"},
      {"007", "007"},
      {"0100m", "0100m"},
      {"+5", "+5"},
      {"1.", "1."},
      {"1.G", "1.G"},
      {"1.500k", "1.500k"},
      {"999999999999999999", "999999999999999999"},
      {"+7Ki", "+7Ki"},
      {"007Ki", "007Ki"},
      {"12Ti", "12Ti"},
      {"+12Ti", "+12Ti"},
      // not kept
      {"1e1", "10"},
      {"1000e3", "1e6"},
      {"1000m", "1"},
      {"0.5", "500m"},
      {"1.5e-3", "1500e-6"},
      {"+8Ki", "8Ki"},
      {"+123Ti", "123Ti"},  // too many digits for the integer path
      {"+1Pi", "1Pi"},      // Pi and Ei never take it
      {"1000000000000000000", "1E"},
      {"1e-10", "1e-9"},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.in);
    ASSERT_OK(q) << c.in;
    EXPECT_EQ(q->String(), c.want) << c.in;
    EXPECT_EQ(RoundTrip("\"" + std::string(c.in) + "\""), "\"" + std::string(c.want) + "\"")
        << c.in;
  }
  // The text is no part of the amount.
  EXPECT_EQ(Quantity::Parse("1E6").value(), Quantity::Parse("1M").value());
  EXPECT_EQ(Quantity::Parse("007").value(), Quantity::Parse("7").value());
}

TEST(Quantity, DecimalAmountsAreNeverCapped) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"1000E", "1000E"},  // 10^21: beyond E the digits grow
      {"10000E", "10000E"},
      {"-10000E", "-10000E"},
      {"12345E", "12345E"},
      {"1000000000000000000000", "1000E"},
      {"1e21", "1e21"},
      {"1.5e21", "1500e18"},
      {"1e19", "10e18"},
      {"9223372036854775808", "9223372036854775808"},
      {"9223372036854775807.5", "9223372036854775807500m"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"99999999999999999999999999999999999", "99999999999999999999999999999999999"},
      {"1e2147483647", "10e2147483646"},
      {"1000e2147483644", "10e2147483646"},
      {"1e-2147483648", "1e-9"},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.in);
    ASSERT_OK(q) << c.in;
    EXPECT_EQ(q->String(), c.want) << c.in;
    // What is written reads back as the same amount.
    auto again = Quantity::Parse(q->String());
    ASSERT_TRUE(again.has_value()) << c.want;
    EXPECT_EQ(*again, *q) << c.in;
  }
  EXPECT_EQ(Quantity::Parse("1000E").value(), Quantity::Parse("1e21").value());
  EXPECT_GT(Quantity::Parse("10E").value(), Quantity::Parse("9223372036854775807").value());
  EXPECT_EQ(Quantity::Parse("1" + std::string(3000, '0') + "E").value().String(),
            "1" + std::string(3000, '0') + "E");
}

TEST(Quantity, ANumberWithoutDigitsIsZero) {
  // Kubernetes reads a missing number as zero, unless its own exact path
  // does not take it: then it finds no digits.
  for (std::string_view in :
       {".", "-", "+", "-.", "0.", "Ki", "Ti", "k", "m", "e3", "e-9", "-e0"}) {
    auto q = Quantity::Parse(in);
    ASSERT_OK(q) << in;
    EXPECT_TRUE(q->IsZero()) << in;
    EXPECT_EQ(q->String(), "0") << in;
  }
  for (std::string_view in : {"e-10", ".e-10", "Pi", "-Ei"}) {
    auto q = Quantity::Parse(in);
    ASSERT_FALSE(q.has_value()) << in << " -> " << q->String();
    EXPECT_EQ(q.error().Text(), "unable to parse numeric part of quantity") << in;
  }
}

TEST(Quantity, RoundsAwayFromZeroAndCapsBinaryAmounts) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"0.1n", "1n"},
      {"1.1n", "2n"},
      {"-1.1n", "-2n"},
      {"0.0000000001", "1n"},
      {"-0.0000000001", "-1n"},
      {"1e-1000", "1e-9"},
      {"1.000000000000000000000001", "1000000001n"},
      {"0.000000000001Ki", "2n"},
      {"0.0000000000000000000000000001Ki", "1n"},
      {"1.0000000001Ki", "1024000000103n"},
      {"0.0000000000009765625Ki", "1n"},
      {"0.00000000000048828125Ki", "1n"},
      {"0.0000000000009765626Ki", "2n"},
      {"7.999999999999999999Ei", "9223372036854775806847078496n"},
      {"9223372036854775807", "9223372036854775807"},
      {"8Ei", "9223372036854775807"},
      {"-8Ei", "-9223372036854775807"},
      {"8796093022208Mi", "9223372036854775807"},
      {"9223372036854775807Ki", "9223372036854775807"},
      {"99999999999999999999999999999999999Ki", "9223372036854775807"},
      {"7.99999999999999999999999999999999999999Ei", "9223372036854775807"},
      {"8191.99999999999999Pi", "9223372036854775796741000932n"},
      {"8192.0000000000000001Pi", "9223372036854775807"},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.in);
    ASSERT_OK(q) << c.in;
    EXPECT_EQ(q->String(), c.want) << c.in;
  }
  // A long fraction is read exactly, not just its first digits.
  std::string long_fraction = "1." + std::string(5000, '0') + "1";
  EXPECT_EQ(Quantity::Parse(long_fraction).value().String(), "1000000001n");
  EXPECT_EQ(Quantity::Parse(long_fraction + "Ki").value().String(), "1024000000001n");
  EXPECT_EQ(Quantity::Parse("1." + std::string(5000, '0') + "Ki").value().String(), "1Ki");
  EXPECT_EQ(Quantity::Parse("0." + std::string(65, '0') + "1e60").value().String(), "1e-6");
  // Leading zeros are stripped before the digits are counted, and kept in the text.
  EXPECT_EQ(Quantity::Parse(std::string(5000, '0') + "1e-9").value().String(),
            std::string(5000, '0') + "1e-9");
  EXPECT_EQ(Quantity::Parse(std::string(5000, '0') + "1.5e-9").value().String(), "2e-9");
}

TEST(Quantity, RejectsTextsOutsideTheGrammar) {
  const std::string format =
      "quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'";
  const std::string suffix = "unable to parse quantity's suffix";
  struct Case {
    std::string_view in;
    const std::string& error;
  } cases[] = {
      {"", format},
      {" 1", format},
      {"1 ", format},
      {"abc", format},
      {"1.1.1", format},
      {"1Kb", format},
      {"1KiB", format},
      {"1,5", format},
      {"0x10", format},
      {"1 Gi", format},
      {"1e1.5", format},
      {"1.5.Gi", format},
      {"1e3e3", format},
      {"\xff", format},
      {"--1", suffix},  // the second sign starts the suffix
      {"+-1", suffix},
      {"1mi", suffix},
      {"1i", suffix},
      {"1e", suffix},
      {"1e+", suffix},
      {"1K", suffix},
      {"1ki", suffix},
      {"1m3", suffix},
      {"1Ee3", suffix},
      {"1Gi-1", suffix},
      {"1e99999999999999999999999", suffix},
      // Kubernetes keeps the low 32 bits of these exponents.
      {"1e2147483648", suffix},
      {"1e-2147483649", suffix},
      {"1e4294967296", suffix},
      // ... and exponents that cannot be written back
      {"17400e2147483647", suffix},
      {"1000e2147483646", suffix},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.in);
    ASSERT_FALSE(q.has_value()) << c.in << " -> " << q->String();
    EXPECT_EQ(q.error().Text(), c.error) << c.in;
  }
  EXPECT_FALSE(Quantity::Parse(std::string_view("1\0", 2)).has_value());
}

TEST(Quantity, FormatAndComparison) {
  EXPECT_EQ(Quantity::Parse("2Gi")->format(), Quantity::Format::kBinarySI);
  EXPECT_EQ(Quantity::Parse("0.5Ki")->format(), Quantity::Format::kBinarySI);
  EXPECT_EQ(Quantity::Parse("0.5m")->format(), Quantity::Format::kDecimalSI);
  EXPECT_EQ(Quantity::Parse("1e3")->format(), Quantity::Format::kDecimalExponent);
  EXPECT_EQ(Quantity::Parse("1Ki").value(), Quantity::Parse("1024").value());
  EXPECT_LT(Quantity::Parse("-1").value(), Quantity::Parse("-1m").value());
  EXPECT_LT(Quantity::Parse("-1m").value(), Quantity());
  EXPECT_LT(Quantity(), Quantity::Parse("1n").value());
  EXPECT_LT(Quantity::Parse("999m").value(), Quantity::Parse("1").value());
  EXPECT_TRUE(Quantity::Parse("-0").value().IsZero());
}

TEST(Quantity, JsonForms) {
  struct Case {
    std::string_view json, want;
  } cases[] = {
      {R"(" 100m ")", R"("100m")"},           // Kubernetes trims the string
      {"\"\u00a0100m\u3000\"", R"("100m")"},  // of Unicode blanks too
      // It reads what is between the quotes without undoing escapes: an
      // escaped tab is no blank to it.
      {R"("\t100m")",
       "error: quantities must match the regular expression "
       "'^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'"},
      {R"("1E6")", R"("1E6")"},
      {"null", R"("0")"},
      {"-2.5", R"("-2500m")"},
      // A number is read by its value: the reader keeps no text of it.
      {"1e3", R"("1k")"},
      {"18446744073709551615", R"("18446744073709551615")"},
      {"true", "error: json: cannot unmarshal bool into a value of type quantity"},
      {"{}", "error: json: cannot unmarshal object into a value of type quantity"},
      {R"("2 Gi")",
       "error: quantities must match the regular expression "
       "'^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.json), c.want) << c.json;

  // A rejected text leaves the value as it was.
  Quantity q = Quantity::Parse("3Gi").value();
  EXPECT_FALSE(json::Unmarshal(R"("bad")", q).has_value());
  EXPECT_EQ(q.String(), "3Gi");
}

}  // namespace
}  // namespace k8s
