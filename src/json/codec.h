// One generic JSON encoder and decoder for every record. A record is a
// plain struct plus a field list, declared next to it and found by ADL:
//
//   struct AppKey { std::string Organization, Name, Version; };
//   constexpr auto JsonFields(const AppKey*) {
//     using json::Field;
//     return std::tuple{Field("organization", &AppKey::Organization),
//                       Field("name", &AppKey::Name, json::kOmitEmpty), ...};
//   }
//
// Encoding follows Go's encoding/json: members in field order, omitempty
// leaves out "", 0, false, empty lists and maps and absent values, records
// are always written, an absent optional or list is null. Decoding matches
// keys exactly first and then by Go's case folding (base::EqualFold: ASCII
// letters, the long s and the Kelvin sign; never the Turkic i's), skips
// unknown keys, leaves a member of the wrong JSON type untouched while
// taking the others, and treats null as "leave absent".
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/error.h"
#include "base/unicode.h"
#include "json/reader.h"
#include "json/writer.h"

namespace json {

enum FieldFlags : unsigned {
  kOmitEmpty = 1,  // left out when empty
  kOmitZero = 2,   // left out when zero (records included)
  kInline = 4,     // a record whose members are written into the enclosing object
};

template <class T, class M>
struct Field {
  constexpr Field(std::string_view n, M T::*m, unsigned f = 0) : name(n), member(m), flags(f) {}
  std::string_view name;
  M T::*member;
  unsigned flags;
};

// A JSON value kept as its text (Go's json.RawMessage).
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

// Bytes (Go's []byte), written as base64 text; read from base64 text or, as
// Go reads it too, from an array of the bytes' numbers (0 to 255, null for 0).
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

template <class T>
concept Record = requires(const T* p) { JsonFields(p); };

// A type with its own JSON form provides, found by ADL:
//   void JsonWrite(Writer&, const T&);
//   bool JsonRead(const Value&, T&, DecodeState&);  // false: wrong JSON kind, out untouched
// and, when it has them, the two omit tests:
//   bool JsonIsEmpty(const T&);  // for omitempty; without it the value is never empty,
//                                // as a Go struct is never empty
//   bool JsonIsZero(const T&);   // for omitzero; without it JsonIsEmpty decides
template <class T>
concept CustomJson = requires(Writer& w, const T& v) { JsonWrite(w, v); };
template <class T>
concept HasJsonIsEmpty = requires(const T& v) {
  { JsonIsEmpty(v) } -> std::convertible_to<bool>;
};
template <class T>
concept HasJsonIsZero = requires(const T& v) {
  { JsonIsZero(v) } -> std::convertible_to<bool>;
};
// A record that the generic code below writes and reads member by member. A
// record with its own hooks is left to them (the hooks may be defined out of
// line with WriteRecord and ReadRecord, so that the member code is compiled
// in one translation unit).
template <class T>
concept PlainRecord = !CustomJson<T> && Record<T>;

class MemberFilter;

// What one decoding run has found wrong so far; decoding goes on after a
// type mismatch, as in Go, and the first problem is reported.
class DecodeState {
 public:
  DecodeState() = default;
  explicit DecodeState(const MemberFilter* filter) : filter_(filter) {}
  // Records a value of the wrong JSON kind; returns false for the caller's
  // "nothing stored".
  bool Mismatch(Kind got, std::string_view expected);
  // The same for a value that Go names by more than its kind ("number 256").
  bool Mismatch(std::string_view got, std::string_view expected);
  bool Invalid(std::string text);  // always false
  // The field path for messages; kept in a fixed array because it is pushed
  // for every member decoded. Beyond kMaxPath levels only the depth counts.
  void PushField(std::string_view name) {
    if (depth_ < kMaxPath) path_[depth_] = name;
    ++depth_;
  }
  void PopField() { --depth_; }
  const std::optional<base::Error>& error() const { return error_; }

  // While set, values are checked as ever but texts are not stored: the
  // member being read is one that no one asked for.
  bool check_only() const { return check_only_; }
  void set_check_only(bool on) { check_only_ = on; }
  const MemberFilter* filter() const { return filter_; }

 private:
  static constexpr std::size_t kMaxPath = 32;
  std::array<std::string_view, kMaxPath> path_;
  std::size_t depth_ = 0;
  std::optional<base::Error> error_;
  const MemberFilter* filter_ = nullptr;
  bool check_only_ = false;
};

template <class T>
void WriteValue(Writer& w, const T& v);
template <class T>
bool ReadValue(const Value& v, T& out, DecodeState& st);

// The machinery (json/internal/codec.h, below) that the interface names.
namespace detail {
template <class T>
struct MemberTable;
template <class T>
const void* TypeTag();
}  // namespace detail

// The members of records that a decoding stores, for a reader that needs
// a few of many: a record type named here has only the members named for
// it stored, and the others (with everything inside them) checked as ever,
// with the same errors, but their texts left unstored. A record type not
// named here has every member stored.
class MemberFilter {
 public:
  // Stores member name (as JsonFields calls it, an inline record's members
  // counted as T's) of every record T. A name that T does not have names
  // T only.
  template <Record T>
  MemberFilter& Keep(std::string_view name) {
    static_assert(detail::MemberTable<T>::kMembers.size() <= 64,
                  "a filter keeps 64 members at most");
    Entry* entry = Find(detail::TypeTag<T>());
    if (entry == nullptr) entry = &entries_.emplace_back(Entry{detail::TypeTag<T>(), 0});
    const auto& members = detail::MemberTable<T>::kMembers;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name == name) entry->kept |= std::uint64_t{1} << i;
    }
    return *this;
  }
  template <Record T>
  bool Names() const {
    return Find(detail::TypeTag<T>()) != nullptr;
  }
  // The member bits of type tag, nullptr for a type not named.
  const std::uint64_t* Kept(const void* type) const {
    const Entry* entry = Find(type);
    return entry == nullptr ? nullptr : &entry->kept;
  }

 private:
  struct Entry {
    const void* type;
    std::uint64_t kept;  // bit i: member i of the type's member table
  };
  const Entry* Find(const void* type) const {
    for (const Entry& e : entries_) {
      if (e.type == type) return &e;
    }
    return nullptr;
  }
  Entry* Find(const void* type) {
    return const_cast<Entry*>(static_cast<const MemberFilter*>(this)->Find(type));
  }
  std::vector<Entry> entries_;
};

// The JSON text of a value, or the writer's error.
template <class T>
base::Result<std::string> Marshal(const T& value) {
  Writer w;
  WriteValue(w, value);
  if (w.error()) return base::Fail(*w.error());
  return w.Take();
}

// Decodes text into out. A syntax error leaves out untouched; a type
// mismatch leaves that member as it was, fills the rest and is reported.
template <class T>
base::Status Unmarshal(Parser& parser, std::string_view text, T& out) {
  auto root = parser.Parse(text);
  if (!root) return base::Fail(root.error());
  DecodeState st;
  ReadValue(*root, out, st);
  if (st.error()) return base::Fail(*st.error());
  return {};
}

template <class T>
base::Status Unmarshal(std::string_view text, T& out) {
  Parser parser;
  return Unmarshal(parser, text, out);
}

}  // namespace json

// The machinery, then the templates of the interface that stand on it.
#include "json/internal/codec.h"  // IWYU pragma: export

namespace json {

// The object form of a record: its members in field order.
template <Record T>
void WriteRecord(Writer& w, const T& rec) {
  w.BeginObject();
  detail::WriteMembers(w, rec);
  w.EndObject();
}

// Reads an object into a record, member by member; null leaves it as it was.
template <Record T>
bool ReadRecord(const Value& v, T& out, DecodeState& st) {
  if (v.IsNull()) return true;
  if (v.kind() != Kind::kObject) return st.Mismatch(v.kind(), "object");
  if constexpr (constexpr unsigned kinds = detail::kMembersCheckedByKind<T>; kinds != 0) {
    // Only checked, and every member value of a kind that each member takes
    // as it is: good, whichever members the names pick (a name that picks
    // none is passed over anyway).
    if (st.check_only() && v.MemberKindsWithin(kinds)) return true;
  }
  const std::uint64_t* kept = nullptr;
  if (st.filter() != nullptr && !st.check_only()) kept = st.filter()->Kept(detail::TypeTag<T>());
  constexpr std::size_t count = detail::MemberTable<T>::kMembers.size();
  v.ForEachMember([&](std::string_view key, const Value& item) {
    if (detail::ReadExactMember(key, item, out, st, kept, std::make_index_sequence<count>())) {
      return;
    }
    if (const auto* m = detail::FindFoldedMember<T>(key)) {
      detail::ReadMember(*m, m - detail::MemberTable<T>::kMembers.data(), out, item, st, kept);
    }
  });
  return true;
}

// Whether v is an object none of whose keys names a member of record T,
// byte for byte or folded: decoding it into a T would change nothing.
template <PlainRecord T>
bool NamesNoMemberOf(const Value& v) {
  if (v.kind() != Kind::kObject) return false;
  bool none = true;
  v.ForEachMember([&](std::string_view key, const Value&) {
    if (none && (detail::IsMemberName<T>(
                     key, std::make_index_sequence<detail::MemberTable<T>::kMembers.size()>()) ||
                 detail::FindFoldedMember<T>(key) != nullptr)) {
      none = false;
    }
  });
  return none;
}

// True when every member is zero (Go's omitzero test of a struct).
template <Record T>
bool RecordIsZero(const T& rec) {
  return detail::RecordIsZero(rec);
}

template <class T>
void WriteValue(Writer& w, const T& v) {
  if constexpr (CustomJson<T>) {
    JsonWrite(w, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Float(v);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    w.Raw(v.text);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    w.Bytes(v.data);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v) {
      WriteValue(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : v) WriteValue(w, item);
    w.EndArray();
  } else if constexpr (detail::IsMap<T>::value) {
    w.BeginObject();
    for (const auto& [key, item] : v) {
      w.Key(key);
      WriteValue(w, item);
    }
    w.EndObject();
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    json::WriteRecord(w, v);
  }
}

namespace detail {

// Checks v as a T is read from it, while only checking, into a T of its own
// that is then dropped: what the caller holds is left as it was.
template <class T>
bool CheckValue(const Value& v, DecodeState& st) {
  T unkept{};
  return ReadValue(v, unkept, st);
}

}  // namespace detail

// Reads v into out; false when v has the wrong JSON kind for out, which is
// then left as it was (the mismatch is recorded in st). While st only
// checks, out is left as it was whatever v holds (a type with its own JSON
// form: as far as its JsonRead leaves it).
template <class T>
bool ReadValue(const Value& v, T& out, DecodeState& st) {
  if constexpr (CustomJson<T>) {
    return JsonRead(v, out, st);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    if (!st.check_only()) out.text = v.ToJson();
    return true;
  } else if constexpr (detail::IsOptional<T>::value) {
    if (st.check_only()) return detail::CheckValue<typename T::value_type>(v, st);
    if (v.IsNull()) {
      out.reset();
      return true;
    }
    if (out) return ReadValue(v, *out, st);
    typename T::value_type fresh{};
    if (!ReadValue(v, fresh, st)) return false;
    out = std::move(fresh);
    return true;
  } else {
    if (v.IsNull()) {
      if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value) {
        if (!st.check_only()) out.clear();
      }
      return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      if (v.kind() != Kind::kString) return st.Mismatch(v.kind(), "string");
      if (st.check_only()) return true;
      detail::StoreString(out, v.GetString());
    } else if constexpr (std::is_same_v<T, bool>) {
      if (v.kind() != Kind::kBool) return st.Mismatch(v.kind(), "bool");
      if (!st.check_only()) out = v.GetBool();
    } else if constexpr (std::is_integral_v<T>) {
      if (v.kind() != Kind::kNumber) return st.Mismatch(v.kind(), "number");
      T n{};
      if (!detail::ReadInteger(v, n, st)) return false;
      if (!st.check_only()) out = n;
    } else if constexpr (std::is_floating_point_v<T>) {
      if (v.kind() != Kind::kNumber) return st.Mismatch(v.kind(), "number");
      T n{};
      if (!detail::ReadFloat(v, n, st)) return false;
      if (!st.check_only()) out = n;
    } else if constexpr (std::is_same_v<T, Bytes>) {
      if (v.kind() == Kind::kArray) return detail::ReadByteArray(v, out, st);
      if (v.kind() != Kind::kString) return st.Mismatch(v.kind(), "string");
      auto decoded = base::DecodeBase64(v.GetString());
      if (!decoded) return st.Invalid(decoded.error().Text());
      if (!st.check_only()) out.data = std::move(*decoded);
    } else if constexpr (detail::IsVector<T>::value) {
      if (v.kind() != Kind::kArray) return st.Mismatch(v.kind(), "array");
      if (st.check_only()) {
        v.ForEachElement(
            [&](const Value& item) { detail::CheckValue<typename T::value_type>(item, st); });
        return true;
      }
      T items;
      items.reserve(v.ElementCount());
      v.ForEachElement([&](const Value& item) { ReadValue(item, items.emplace_back(), st); });
      out = std::move(items);
    } else if constexpr (detail::IsMap<T>::value) {
      if (v.kind() != Kind::kObject) return st.Mismatch(v.kind(), "object");
      if (st.check_only()) {
        v.ForEachMember([&](std::string_view, const Value& item) {
          detail::CheckValue<typename T::mapped_type>(item, st);
        });
        return true;
      }
      out.clear();
      v.ForEachMember([&](std::string_view key, const Value& item) {
        ReadValue(item, out[std::string(key)], st);
      });
    } else {
      static_assert(Record<T>, "no JSON form for this type");
      return json::ReadRecord(v, out, st);
    }
    return true;
  }
}

}  // namespace json
