// The object shapes that k8s-gen reads: structs with their JSON members in
// declaration order, and the type expressions of those members.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace k8sgen {

struct TypeExpr {
  enum class Kind {
    kString,
    kBool,
    kInt32,
    kInt64,
    kFloat64,
    kBytes,
    kQuantity,
    kIntOrString,
    kTime,
    kMicroTime,
    kDuration,
    kRawJson,
    kPointer,  // *T
    kList,     // []T
    kMap,      // map[string]T
    kStruct,   // PKG.Name
  };
  Kind kind = Kind::kString;
  std::string ref;                 // kStruct: the schema key ("core/v1.Container")
  std::shared_ptr<TypeExpr> elem;  // kPointer, kList, kMap
};

struct Member {
  std::string json_name;
  std::string cpp_name;  // json_name, with a trailing "_" when it is a C++ keyword
  std::string type_text;
  TypeExpr type;
  bool omitempty = false;
  bool omitzero = false;
  // A pointer member that closes a cycle of structs: held through
  // k8s::Indirect so that the struct it points to may still be incomplete.
  bool indirect = false;
};

struct Struct {
  std::string key;     // "core/v1.Container"
  std::string name;    // "Container"
  std::string cpp_ns;  // "k8s::core::v1"
  std::vector<Member> members;
};

struct Schema {
  std::string root;
  std::vector<Struct> structs;  // in the order of the file
  std::map<std::string, std::size_t, std::less<>> index;
};

// Parses one type expression ("*[]core/v1.Volume"); false with a message on
// a malformed one.
bool ParseTypeExpr(std::string_view text, TypeExpr& out, std::string& error);

// Reads and checks the schema file: well-formed members, known types, every
// struct reference defined.
bool LoadSchema(const std::string& path, Schema& out, std::string& error);

// The structs in an order in which every member's type is complete where it
// is declared (members first). A pointer that closes a cycle is marked
// indirect; a list may close a cycle as is (std::vector allows an incomplete
// element type); a cycle through a map or a plain struct member is an error.
bool OrderStructs(Schema& schema, std::vector<std::size_t>& order, std::string& error);

}  // namespace k8sgen
