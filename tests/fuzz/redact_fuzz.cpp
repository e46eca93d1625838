// The masking of secrets, any secret in any text. The input is one byte of
// flags (bit 0: a login with a user name), one byte each for the lengths of
// the secret and the user name, those two, and the text. What is masked:
// only whole stretches of the text become masks, nothing else changes; a
// text that was JSON stays JSON; and the output holds no form of the
// secret that the masking promises to find, read through decoders of this
// file's own.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "json/reader.h"
#include "mask/redactor.h"

namespace {

constexpr std::string_view kJSONMask = "\"xxxxx\"";

// Whether out is in with some disjoint, non-empty stretches replaced by a
// mask (plain, or as a JSON string): a run over the bytes of out keeping,
// as bits, every count of bytes of in that can have given them.
bool OnlyStretchesMasked(std::string_view in, std::string_view out) {
  const std::size_t bits = in.size() + 1, words = (bits + 63) / 64;
  using Set = std::vector<std::uint64_t>;
  std::vector<Set> at_byte(256, Set(words, 0));
  for (std::size_t i = 0; i < in.size(); ++i) {
    at_byte[static_cast<unsigned char>(in[i])][i / 64] |= std::uint64_t{1} << (i % 64);
  }
  // reach[j % 8]: the counts of bytes of in that the first j bytes of out
  // can stand for; a mask is at most 7 bytes long.
  std::vector<Set> reach(8, Set(words, 0));
  reach[0][0] = 1;
  for (std::size_t j = 0;; ++j) {
    Set& cur = reach[j % 8];
    if (j == out.size()) return (cur[in.size() / 64] >> (in.size() % 64) & 1) != 0;
    Set& next = reach[(j + 1) % 8];
    const Set& same = at_byte[static_cast<unsigned char>(out[j])];
    // A kept byte: i to i + 1 where in[i] is out[j].
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t kept = cur[w] & same[w];
      next[w] |= kept << 1 | carry;
      carry = kept >> 63;
    }
    // A mask: from i to any count past it.
    std::size_t lowest = bits;
    for (std::size_t w = 0; w < words && lowest == bits; ++w) {
      if (cur[w] != 0) lowest = w * 64 + static_cast<std::size_t>(__builtin_ctzll(cur[w]));
    }
    for (std::string_view mask : {mask::kMask, kJSONMask}) {
      if (lowest == bits || out.substr(j, mask.size()) != mask) continue;
      Set& after = reach[(j + mask.size()) % 8];
      for (std::size_t i = lowest + 1; i < bits; ++i) after[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    std::fill(cur.begin(), cur.end(), 0);
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> HexAt(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    int d = Hex(s[at + k]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

void AppendUTF8(std::string& out, std::uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | r >> 6);
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | r >> 12);
    out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | r >> 18);
    out += static_cast<char>(0x80 | (r >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// JSON's escapes and those of Go's %q.
std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    char e = s[i + 1];
    std::string_view simple = "\"\"\\\\//a\ab\bf\fn\nr\rt\tv\v";
    std::size_t at = simple.find(e);
    if (at != std::string_view::npos && at % 2 == 0) {
      out += simple[at + 1];
      i += 2;
      continue;
    }
    std::optional<std::uint32_t> v;
    std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (n > 0) v = HexAt(s, i + 2, n);
    if (!v || (e == 'U' && (*v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)))) {
      out += s[i++];
      continue;
    }
    i += 2 + n;
    if (e == 'x') {
      out += static_cast<char>(*v);
      continue;
    }
    if (e == 'u' && *v >= 0xD800 && *v <= 0xDBFF && s.substr(i, 2) == "\\u") {
      auto low = HexAt(s, i + 2, 4);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        *v = 0x10000 + ((*v - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      }
    }
    AppendUTF8(out, *v);
  }
  return out;
}

std::string PercentDecode(std::string_view s, bool form) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto v = s[i] == '%' ? HexAt(s, i + 1, 2) : std::nullopt;
    if (v) {
      out += static_cast<char>(*v);
      i += 2;
    } else {
      out += form && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

std::string Base64(std::string_view bytes, std::string_view last_two, bool pad) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" + std::string(last_two);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = 0;
    std::size_t k = 0;
    for (; k < 3; ++k) {
      n = n << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    std::size_t have = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t d = 0; d < have + 1; ++d) out += alphabet[n >> (18 - 6 * d) & 0x3F];
    if (pad) out.append(3 - have, '=');
  }
  return out;
}

bool IsWord(char c) {
  auto b = static_cast<unsigned char>(c);
  return std::isalnum(b) || b == '_' || b == '-' || b >= 0x80;
}

// A short form made only of what may stand between and in JSON's strings
// (structure, white space, numbers, literals) is left where the text is
// JSON, and so is a long one of structure and white space alone.
bool MayStayInJSON(std::string_view form) {
  std::string_view allowed = form.size() < mask::kShortSecret
                                 ? "{}[],:\" \t\n\r0123456789+-.eEtrufalsn"
                                 : "{}[],:\" \t\n\r";
  return form.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool login = (data[0] & 1) != 0;
  const std::size_t secret_size = data[1] % 64, user_size = login ? data[2] % 16 : 0;
  if (size < 3 + secret_size + user_size) return 0;
  std::string_view input = fuzz::Text(data, size);
  const std::string secret(input.substr(3, secret_size));
  const std::string user(input.substr(3 + secret_size, user_size));
  const std::string text(input.substr(3 + secret_size + user_size));

  mask::Redactor redactor;
  if (login) {
    redactor.AddLogin(user, secret);
  } else {
    redactor.Add(secret);
  }
  std::string out = text;
  redactor.Apply(out);

  if (text.size() <= 8192) FUZZ_CHECK(OnlyStretchesMasked(text, out));
  json::Parser parser;
  if (parser.Parse(text).has_value()) FUZZ_CHECK(parser.Parse(out).has_value());
  if (secret.empty()) {
    FUZZ_CHECK(out == text);
    return 0;
  }

  // The forms to look for; a form with an 'x' may be made by masks.
  std::vector<std::string> forms = {secret};
  std::vector<std::string> encoded = {secret};
  if (login) encoded.push_back(user + ":" + secret);
  for (const std::string& bytes : encoded) {
    for (std::string_view last_two : {"+/", "-_"}) {
      forms.push_back(Base64(bytes, last_two, true));
      forms.push_back(Base64(bytes, last_two, false));
    }
  }
  // A short form is taken as a word of the text; where escapes may make
  // the bytes around it read otherwise, only long forms are checked.
  const bool plain = text.find_first_of("\\%+") == std::string::npos;
  std::vector<std::string> views = {out};
  if (!plain) {
    views.push_back(Unescape(out));
    views.push_back(Unescape(views.back()));
    views.push_back(Unescape(views.back()));  // a JSON string in JSON in a text
    views.push_back(PercentDecode(out, false));
    views.push_back(PercentDecode(out, true));
    // JSON escapes inside percent encoding, and percent encoding inside JSON.
    views.push_back(Unescape(PercentDecode(out, false)));
    views.push_back(PercentDecode(Unescape(out), false));
  }
  for (const std::string& form : forms) {
    if (form.empty() || form.find('x') != std::string::npos || MayStayInJSON(form)) continue;
    bool short_form = form.size() < mask::kShortSecret;
    if (short_form && !plain) continue;
    for (const std::string& view : views) {
      for (std::size_t at = view.find(form); at != std::string::npos;
           at = view.find(form, at + 1)) {
        std::size_t end = at + form.size();
        bool alone =
            (at == 0 || !IsWord(view[at - 1])) && (end == view.size() || !IsWord(view[end]));
        if (short_form && !alone) continue;
        std::fprintf(stderr, "a form of the secret is left: %s\n", form.c_str());
        FUZZ_CHECK(false);
      }
    }
  }
  return 0;
}
