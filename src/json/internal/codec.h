// The record codec's machinery, kept apart from its interface: what a type
// is (a list, an optional, a map), the empty and zero tests, the member
// tables that each record gets at compile time, the exact and folded
// member searches, the number and text readers. json/codec.h includes it
// after the declarations that it builds on; include json/codec.h instead.
#pragma once

namespace json {

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T, class C, class A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (CustomJson<T>) {
    if constexpr (HasJsonIsEmpty<T>) {
      return JsonIsEmpty(v);
    } else {
      return false;
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, RawJson>) {
    return v.text.empty();
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return v.data.empty();
  } else {
    return false;  // records are never empty
  }
}

template <class T>
bool IsZero(const T& v);

template <Record T>
bool RecordIsZero(const T& v) {
  bool zero = true;
  std::apply([&](const auto&... f) { ((zero = zero && IsZero(v.*(f.member))), ...); },
             JsonFields(static_cast<const T*>(nullptr)));
  return zero;
}

template <class T>
bool IsZero(const T& v) {
  if constexpr (HasJsonIsZero<T>) {
    return JsonIsZero(v);
  } else if constexpr (CustomJson<T>) {
    return IsEmpty(v);
  } else if constexpr (Record<T>) {
    return detail::RecordIsZero(v);
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else {
    return IsEmpty(v);
  }
}

template <class T>
void WriteMembers(Writer& w, const T& rec) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& m = rec.*(f.member);
              using M = std::remove_cvref_t<decltype(m)>;
              if constexpr (PlainRecord<M>) {
                if (f.flags & kInline) {
                  WriteMembers(w, m);
                  return;
                }
              }
              if ((f.flags & kOmitEmpty) && IsEmpty(m)) return;
              if ((f.flags & kOmitZero) && IsZero(m)) return;
              w.Key(f.name);
              WriteValue(w, m);
            }(),
            ...);
      },
      JsonFields(static_cast<const T*>(nullptr)));
}

constexpr bool IsASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

template <class T>
using MemberReader = void (*)(T& rec, const Value& v, DecodeState& st);

constexpr unsigned KindBit(Kind kind) { return 1u << static_cast<unsigned>(kind); }

// The kinds of value that a field of type M takes with no test beyond the
// kind when it is only checked, for a value that simdjson read: a text, a
// bool, a double (simdjson's numbers are all finite) and null, which
// changes none of them; 0 for the others (ranges, base64, records,
// optionals, lists...).
template <class M>
constexpr unsigned kCheckedByKind = 0;
template <>
inline constexpr unsigned kCheckedByKind<std::string> =
    KindBit(Kind::kString) | KindBit(Kind::kNull);
template <>
inline constexpr unsigned kCheckedByKind<bool> = KindBit(Kind::kBool) | KindBit(Kind::kNull);
template <>
inline constexpr unsigned kCheckedByKind<double> = KindBit(Kind::kNumber) | KindBit(Kind::kNull);

// A member name of a record, the function that decodes a value into it,
// and the kinds of value it takes as they are when it is only checked; for
// a member that holds a record, the kinds that every member of that record
// takes so (its object is good when only checked and each of its member
// values is of those kinds).
template <class T>
struct Member {
  constexpr Member() = default;
  constexpr Member(std::string_view n, MemberReader<T> r, unsigned kinds, unsigned record_kinds)
      : name(n),
        read(r),
        ascii(IsASCII(n)),
        checked_by_kind(kinds),
        record_checked_by_kind(record_kinds) {}
  std::string_view name;
  MemberReader<T> read = nullptr;
  bool ascii = true;
  unsigned checked_by_kind = 0;
  unsigned record_checked_by_kind = 0;
};

template <class T>
constexpr auto kFieldsOf = JsonFields(static_cast<const T*>(nullptr));

template <class T, std::size_t I>
using FieldType =
    std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(kFieldsOf<T>).member))>;

template <class T, std::size_t I>
constexpr bool IsInlineField() {
  if constexpr (PlainRecord<FieldType<T, I>>) {
    return (std::get<I>(kFieldsOf<T>).flags & kInline) != 0;
  } else {
    return false;
  }
}

template <class T>
constexpr std::size_t MemberCount();

template <class T, std::size_t I>
constexpr std::size_t FieldMemberCount() {
  if constexpr (IsInlineField<T, I>()) {
    return MemberCount<FieldType<T, I>>();
  } else {
    return 1;
  }
}

// The count of member names of a record: one per field, an inline record's
// names counted in its place.
template <class T>
constexpr std::size_t MemberCount() {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::size_t{0} + ... + FieldMemberCount<T, I>());
  }(std::make_index_sequence<std::tuple_size_v<decltype(kFieldsOf<T>)>>());
}

template <class T>
struct MemberTable;

// For a plain record, the kinds that each of its members takes as they are
// when only checked; 0 for any other type.
template <class M>
constexpr unsigned RecordCheckedByKind();

template <class T, std::size_t I>
void ReadField(T& rec, const Value& v, DecodeState& st) {
  constexpr auto f = std::get<I>(kFieldsOf<T>);
  st.PushField(f.name);
  ReadValue(v, rec.*(f.member), st);
  st.PopField();
}

// Member J of the record that field I holds inline.
template <class T, std::size_t I, std::size_t J>
void ReadInlineField(T& rec, const Value& v, DecodeState& st) {
  using M = FieldType<T, I>;
  MemberTable<M>::kMembers[J].read(rec.*(std::get<I>(kFieldsOf<T>).member), v, st);
}

// Every member name of a record, in field order (an inline record's where
// it stands), made once at compile time.
template <class T>
struct MemberTable {
  template <std::size_t I, std::size_t... J>
  static constexpr void AddInline(std::array<Member<T>, MemberCount<T>()>& out, std::size_t& n,
                                  std::index_sequence<J...>) {
    using M = FieldType<T, I>;
    ((out[n++] = Member<T>{MemberTable<M>::kMembers[J].name, &ReadInlineField<T, I, J>,
                           MemberTable<M>::kMembers[J].checked_by_kind,
                           MemberTable<M>::kMembers[J].record_checked_by_kind}),
     ...);
  }
  template <std::size_t I>
  static constexpr void Add(std::array<Member<T>, MemberCount<T>()>& out, std::size_t& n) {
    if constexpr (IsInlineField<T, I>()) {
      AddInline<I>(out, n, std::make_index_sequence<MemberCount<FieldType<T, I>>()>());
    } else {
      out[n++] = Member<T>{std::get<I>(kFieldsOf<T>).name, &ReadField<T, I>,
                           kCheckedByKind<FieldType<T, I>>, RecordCheckedByKind<FieldType<T, I>>()};
    }
  }
  static constexpr std::array<Member<T>, MemberCount<T>()> Make() {
    std::array<Member<T>, MemberCount<T>()> out{};
    std::size_t n = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (Add<I>(out, n), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(kFieldsOf<T>)>>());
    return out;
  }
  static constexpr std::array<Member<T>, MemberCount<T>()> kMembers = Make();
};

// Whether every member name of T is ASCII.
template <class T>
constexpr bool kASCIINames = [] {
  for (const Member<T>& m : MemberTable<T>::kMembers) {
    if (!m.ascii) return false;
  }
  return true;
}();

// Bit c of word c / 64 set: some member name of T starts with the ASCII
// letter c, or with its upper case (all bits: some name is not ASCII).
template <class T>
constexpr std::array<std::uint64_t, 2> kASCIIFirstLetters = [] {
  std::array<std::uint64_t, 2> letters{};
  for (const Member<T>& m : MemberTable<T>::kMembers) {
    if (!m.ascii || m.name.empty()) return std::array<std::uint64_t, 2>{~0ULL, ~0ULL};
    for (char c : {base::ToLowerASCII(m.name[0]), base::ToUpperASCII(m.name[0])}) {
      letters[static_cast<unsigned char>(c) / 64] |= std::uint64_t{1} << (c % 64);
    }
  }
  return letters;
}();

// The member whose name folds to key, for an ASCII key and a record whose
// names are all ASCII: each name of the key's length is a constant.
template <class T, std::size_t... J>
const Member<T>* FindFoldedASCIIMember(std::string_view key, std::index_sequence<J...>) {
  constexpr const auto& members = MemberTable<T>::kMembers;
  const Member<T>* found = nullptr;
  (void)(((key.size() == members[J].name.size() && base::EqualFoldASCII(members[J].name, key) &&
           (found = &members[J], true)) ||
          ...));
  return found;
}

// The first member whose name equals key under case folding. Two ASCII
// names fold to each other only when they have the same length and agree
// but for ASCII case.
template <class T>
const Member<T>* FindFoldedMember(std::string_view key) {
  // Against names that are all ASCII, a key that starts with an ASCII byte
  // folds to a name only if that byte starts the name in one case or the
  // other; most keys that reach here are members the record does not have.
  if (!key.empty()) {
    auto c = static_cast<unsigned char>(key[0]);
    if (c < 0x80 && ((kASCIIFirstLetters<T>[c / 64] >> (c % 64)) & 1) == 0) return nullptr;
  }
  bool ascii_key = IsASCII(key);
  if (kASCIINames<T> && ascii_key) {
    // An ASCII key folds to an ASCII name of its own length only.
    return FindFoldedASCIIMember<T>(key,
                                    std::make_index_sequence<MemberTable<T>::kMembers.size()>());
  }
  for (const Member<T>& m : MemberTable<T>::kMembers) {
    if (ascii_key && m.ascii) {
      if (m.name.size() == key.size() && base::EqualFoldASCII(m.name, key)) return &m;
    } else if (base::EqualFold(m.name, key)) {
      return &m;
    }
  }
  return nullptr;
}

// Decodes item into member m (at index of the member table) of rec; a
// filter's kept bits (nullptr: keep every member) say whether the member is
// stored or only checked. Inlined, so that for a member known at compile
// time its tests and its decoder are constants.
template <class T>
[[gnu::always_inline]] inline void ReadMember(const Member<T>& m, std::size_t index, T& rec,
                                              const Value& item, DecodeState& st,
                                              const std::uint64_t* kept) {
  bool check_only = kept == nullptr ? st.check_only() : ((*kept >> index) & 1) == 0;
  // A member only checked, given a value of simdjson's of a kind that it
  // takes as it is.
  if (m.checked_by_kind != 0 && check_only && !item.tolerant() &&
      ((m.checked_by_kind >> static_cast<unsigned>(item.kind())) & 1) != 0) {
    return;
  }
  // The same for a record's object, as its decoder would find it, without
  // the call.
  if (m.record_checked_by_kind != 0 && check_only && item.kind() == Kind::kObject &&
      item.MemberKindsWithin(m.record_checked_by_kind)) {
    return;
  }
  if (kept == nullptr) [[likely]] {
    m.read(rec, item, st);
    return;
  }
  st.set_check_only(check_only);
  m.read(rec, item, st);
  st.set_check_only(false);
}

// Whether the n bytes at a and b are the same, n a constant: a few loads
// of whole words (the first and the last of them may overlap) in place of a
// call.
template <std::size_t N>
bool SameBytes(const char* a, const char* b) {
  auto word = [](const char* p, auto w) {
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if constexpr (N == 0) {
    return true;
  } else if constexpr (N < 4) {
    return std::memcmp(a, b, N) == 0;
  } else if constexpr (N <= 8) {
    using W = std::uint32_t;
    return ((word(a, W{}) ^ word(b, W{})) | (word(a + N - 4, W{}) ^ word(b + N - 4, W{}))) == 0;
  } else {
    using W = std::uint64_t;
    W diff = 0;
    for (std::size_t i = 0; i + 8 < N; i += 8) diff |= word(a + i, W{}) ^ word(b + i, W{});
    return (diff | (word(a + N - 8, W{}) ^ word(b + N - 8, W{}))) == 0;
  }
}

// Whether key is the name of member J of T, byte for byte.
template <class T, std::size_t J>
bool KeyIs(std::string_view key) {
  constexpr std::string_view name = MemberTable<T>::kMembers[J].name;
  return key.size() == name.size() && SameBytes<name.size()>(key.data(), name.data());
}

// Decodes item into the first member whose name is key byte for byte;
// false for none. Every name is a constant here, so each test is a length
// check and a comparison of a few words, and the member's decoder is
// called directly (most keys are met here, in field order).
template <class T, std::size_t... J>
bool ReadExactMember(std::string_view key, const Value& item, T& rec, DecodeState& st,
                     const std::uint64_t* kept, std::index_sequence<J...>) {
  constexpr const auto& members = MemberTable<T>::kMembers;
  return ((KeyIs<T, J>(key) && (ReadMember(members[J], J, rec, item, st, kept), true)) || ...);
}

// Whether key is a member name of T, byte for byte.
template <class T, std::size_t... J>
bool IsMemberName(std::string_view key, std::index_sequence<J...>) {
  return (KeyIs<T, J>(key) || ...);
}

// The kinds that every member of record T takes with no test beyond the
// kind; 0 when some member needs more.
template <class T>
constexpr unsigned kMembersCheckedByKind = [] {
  unsigned kinds = ~0u;
  for (const Member<T>& m : MemberTable<T>::kMembers) kinds &= m.checked_by_kind;
  return kinds;
}();

template <class M>
constexpr unsigned RecordCheckedByKind() {
  if constexpr (PlainRecord<M>) {
    return kMembersCheckedByKind<M>;
  } else {
    return 0;
  }
}

// Identifies record type T in a MemberFilter.
template <class T>
const void* TypeTag() {
  return &MemberTable<T>::kMembers;
}

template <class T>
bool ReadInteger(const Value& v, T& out, DecodeState& st) {
  if constexpr (std::is_signed_v<T>) {
    auto n = v.GetInt64();
    if (n && *n >= std::numeric_limits<T>::min() && *n <= std::numeric_limits<T>::max()) {
      out = static_cast<T>(*n);
      return true;
    }
  } else {
    auto n = v.GetUint64();
    if (n && *n <= std::numeric_limits<T>::max()) {
      out = static_cast<T>(*n);
      return true;
    }
  }
  return st.Invalid("json: cannot unmarshal number " + v.NumberText() + " into an integer field");
}

// Records a number beyond the range of a float field; always false. Out
// of line, so that ReadFloat stays small enough to inline.
bool FloatOutOfRange(const Value& v, DecodeState& st);

// A number beyond the field's range (1e400 for a double) fails, as Go's
// decoder refuses it.
template <class T>
bool ReadFloat(const Value& v, T& out, DecodeState& st) {
  double d = v.GetDouble();
  if (d >= -std::numeric_limits<T>::max() && d <= std::numeric_limits<T>::max()) [[likely]] {
    out = static_cast<T>(d);
    return true;
  }
  return FloatOutOfRange(v, st);
}

// Reads an array of numbers into bytes, as Go reads one into a []byte:
// each element as a uint8 is read (digits only, up to 255; null leaves a 0),
// the first other element a mismatch that leaves out as it was.
bool ReadByteArray(const Value& v, Bytes& out, DecodeState& st);

// Copies text straight into the room that a reused record keeps (assign
// takes a slower path that allows for overlapping text). Out of line, so
// that reading a text stays small enough to inline where the text is only
// checked.
void StoreString(std::string& out, std::string_view text);

}  // namespace detail

}  // namespace json
