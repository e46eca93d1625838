// Reading the schema file and ordering its structs for declaration.
#include "schema.h"

#include <simdjson.h>

#include <set>

namespace k8sgen {
namespace {

const std::set<std::string, std::less<>> kKeywords = {
    "alignas",       "alignof",     "and",
    "and_eq",        "asm",         "auto",
    "bitand",        "bitor",       "bool",
    "break",         "case",        "catch",
    "char",          "char8_t",     "char16_t",
    "char32_t",      "class",       "compl",
    "concept",       "const",       "consteval",
    "constexpr",     "constinit",   "const_cast",
    "continue",      "co_await",    "co_return",
    "co_yield",      "decltype",    "default",
    "delete",        "do",          "double",
    "dynamic_cast",  "else",        "enum",
    "explicit",      "export",      "extern",
    "false",         "float",       "for",
    "friend",        "goto",        "if",
    "inline",        "int",         "long",
    "mutable",       "namespace",   "new",
    "noexcept",      "not",         "not_eq",
    "nullptr",       "operator",    "or",
    "or_eq",         "private",     "protected",
    "public",        "register",    "reinterpret_cast",
    "requires",      "return",      "short",
    "signed",        "sizeof",      "static",
    "static_assert", "static_cast", "struct",
    "switch",        "template",    "this",
    "thread_local",  "throw",       "true",
    "try",           "typedef",     "typeid",
    "typename",      "union",       "unsigned",
    "using",         "virtual",     "void",
    "volatile",      "wchar_t",     "while",
    "xor",           "xor_eq",
};

const std::map<std::string, TypeExpr::Kind, std::less<>> kScalars = {
    {"string", TypeExpr::Kind::kString},     {"bool", TypeExpr::Kind::kBool},
    {"int32", TypeExpr::Kind::kInt32},       {"int64", TypeExpr::Kind::kInt64},
    {"float64", TypeExpr::Kind::kFloat64},   {"bytes", TypeExpr::Kind::kBytes},
    {"quantity", TypeExpr::Kind::kQuantity}, {"intorstring", TypeExpr::Kind::kIntOrString},
    {"time", TypeExpr::Kind::kTime},         {"microtime", TypeExpr::Kind::kMicroTime},
    {"duration", TypeExpr::Kind::kDuration}, {"rawjson", TypeExpr::Kind::kRawJson},
};

bool IsIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "core/v1" -> "k8s::core::v1"; characters that C++ names cannot hold become "_".
bool PackageNamespace(std::string_view pkg, std::string& ns) {
  ns = "k8s";
  std::size_t start = 0;
  while (start <= pkg.size()) {
    std::size_t end = pkg.find('/', start);
    if (end == std::string_view::npos) end = pkg.size();
    std::string part(pkg.substr(start, end - start));
    if (part.empty()) return false;
    for (char& c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!ok) c = '_';
    }
    if (part[0] >= '0' && part[0] <= '9') part.insert(0, "_");
    ns += "::" + part;
    start = end + 1;
  }
  return true;
}

// Splits "core/v1.Container" at its last dot.
bool SplitStructKey(std::string_view key, std::string_view& pkg, std::string_view& name) {
  auto dot = key.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  pkg = key.substr(0, dot);
  name = key.substr(dot + 1);
  return pkg.find('/') != std::string_view::npos && IsIdentifier(name);
}

bool ReadMember(simdjson::dom::element e, Member& m, std::string& error) {
  simdjson::dom::object obj;
  if (e.get_object().get(obj)) return error = "a member is not an object", false;
  for (auto field : obj) {
    std::string_view key = field.key;
    if (key == "name" || key == "type") {
      std::string_view text;
      if (field.value.get_string().get(text))
        return error = "\"" + std::string(key) + "\" is not a string", false;
      (key == "name" ? m.json_name : m.type_text) = std::string(text);
    } else if (key == "omitempty" || key == "omitzero") {
      bool flag = false;
      if (field.value.get_bool().get(flag))
        return error = "\"" + std::string(key) + "\" is not a boolean", false;
      (key == "omitempty" ? m.omitempty : m.omitzero) = flag;
    } else {
      return error = "unknown member property \"" + std::string(key) + "\"", false;
    }
  }
  if (m.json_name.empty() || m.type_text.empty())
    return error = "a member lacks its name or type", false;
  if (!IsIdentifier(m.json_name))
    return error = "member name \"" + m.json_name + "\" is not usable in C++", false;
  m.cpp_name = kKeywords.contains(m.json_name) ? m.json_name + "_" : m.json_name;
  if (!ParseTypeExpr(m.type_text, m.type, error)) {
    error = "member \"" + m.json_name + "\": " + error;
    return false;
  }
  return true;
}

void CollectRefs(const TypeExpr& t, std::vector<std::string>& out) {
  if (t.kind == TypeExpr::Kind::kStruct) out.push_back(t.ref);
  if (t.elem) CollectRefs(*t.elem, out);
}

}  // namespace

bool ParseTypeExpr(std::string_view text, TypeExpr& out, std::string& error) {
  auto nested = [&](TypeExpr::Kind kind, std::string_view rest) {
    out.kind = kind;
    out.elem = std::make_shared<TypeExpr>();
    return ParseTypeExpr(rest, *out.elem, error);
  };
  if (text.starts_with("*")) return nested(TypeExpr::Kind::kPointer, text.substr(1));
  if (text.starts_with("[]")) return nested(TypeExpr::Kind::kList, text.substr(2));
  if (text.starts_with("map[")) {
    if (!text.starts_with("map[string]")) {
      error = "map keys other than string are not supported: " + std::string(text);
      return false;
    }
    return nested(TypeExpr::Kind::kMap, text.substr(11));
  }
  if (auto it = kScalars.find(text); it != kScalars.end()) {
    out.kind = it->second;
    return true;
  }
  std::string_view pkg, name;
  if (!SplitStructKey(text, pkg, name)) {
    error = "unknown type \"" + std::string(text) + "\"";
    return false;
  }
  out.kind = TypeExpr::Kind::kStruct;
  out.ref = std::string(text);
  return true;
}

bool LoadSchema(const std::string& path, Schema& out, std::string& error) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto code = parser.load(path).get(doc)) {
    error = path + ": " + simdjson::error_message(code);
    return false;
  }
  std::string_view root;
  if (doc["root"].get_string().get(root)) return error = path + ": no \"root\" string", false;
  out.root = std::string(root);
  simdjson::dom::object types;
  if (doc["types"].get_object().get(types)) return error = path + ": no \"types\" object", false;

  for (auto entry : types) {
    Struct s;
    s.key = std::string(entry.key);
    std::string_view pkg, name;
    if (!SplitStructKey(s.key, pkg, name) || !PackageNamespace(pkg, s.cpp_ns)) {
      error = "struct key \"" + s.key + "\" is not of the form pkg/version.Name";
      return false;
    }
    s.name = std::string(name);
    simdjson::dom::array members;
    if (entry.value.get_array().get(members))
      return error = s.key + ": members are not a list", false;
    std::set<std::string, std::less<>> seen;
    for (auto m : members) {
      Member member;
      if (!ReadMember(m, member, error)) return error = s.key + ": " + error, false;
      if (!seen.insert(member.cpp_name).second)
        return error = s.key + ": member \"" + member.json_name + "\" twice", false;
      s.members.push_back(std::move(member));
    }
    if (out.index.contains(s.key)) return error = "struct " + s.key + " defined twice", false;
    out.index.emplace(s.key, out.structs.size());
    out.structs.push_back(std::move(s));
  }
  if (!out.index.contains(out.root)) return error = "root " + out.root + " is not defined", false;
  for (const auto& s : out.structs) {
    for (const auto& m : s.members) {
      std::vector<std::string> refs;
      CollectRefs(m.type, refs);
      for (const auto& r : refs) {
        if (!out.index.contains(r))
          return error = s.key + "." + m.json_name + ": " + r + " is not defined", false;
      }
    }
  }
  return true;
}

bool OrderStructs(Schema& schema, std::vector<std::size_t>& order, std::string& error) {
  enum class Mark { kNew, kOpen, kDone };
  std::vector<Mark> marks(schema.structs.size(), Mark::kNew);
  order.clear();

  // Depth first, members before the struct that holds them. Recursion depth
  // is bounded by the number of structs.
  auto visit = [&](auto& self, std::size_t i) -> bool {
    marks[i] = Mark::kOpen;
    for (auto& m : schema.structs[i].members) {
      std::vector<std::string> refs;
      CollectRefs(m.type, refs);
      for (const auto& r : refs) {
        std::size_t j = schema.index.find(r)->second;
        if (marks[j] == Mark::kNew) {
          if (!self(self, j)) return false;
        } else if (marks[j] == Mark::kOpen) {
          const TypeExpr& t = m.type;
          bool direct_ref = t.elem && t.elem->kind == TypeExpr::Kind::kStruct;
          if (t.kind == TypeExpr::Kind::kPointer && direct_ref) {
            m.indirect = true;
          } else if (!(t.kind == TypeExpr::Kind::kList && direct_ref)) {
            error = "cycle through " + schema.structs[i].key + "." + m.json_name + " (" +
                    m.type_text + ") cannot be broken; only a pointer or a list may close a cycle";
            return false;
          }
        }
      }
    }
    marks[i] = Mark::kDone;
    order.push_back(i);
    return true;
  };
  for (std::size_t i = 0; i < schema.structs.size(); ++i) {
    if (marks[i] == Mark::kNew && !visit(visit, i)) return false;
  }
  return true;
}

}  // namespace k8sgen
