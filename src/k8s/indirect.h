// An optional value held on the heap, for a pointer member that closes a
// cycle of records (a record that, through its members, holds itself): the
// record it points to may still be incomplete where the member is declared.
#pragma once

#include <memory>
#include <utility>

#include "json/codec.h"

namespace k8s {

template <class T>
class Indirect {
 public:
  Indirect() = default;
  Indirect(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: like std::optional
  Indirect(const Indirect& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Indirect(Indirect&&) noexcept = default;
  Indirect& operator=(const Indirect& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Indirect& operator=(Indirect&&) noexcept = default;
  ~Indirect() = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& emplace() { return *(p_ = std::make_unique<T>()); }
  void reset() { p_.reset(); }

  friend bool operator==(const Indirect& a, const Indirect& b) {
    return a.p_ && b.p_ ? *a.p_ == *b.p_ : a.p_ == b.p_;
  }

  // The JSON form of a Go pointer: null when absent, left out by omitempty.
  friend void JsonWrite(json::Writer& w, const Indirect& v) {
    if (v) {
      json::WriteValue(w, *v);
    } else {
      w.Null();
    }
  }
  friend bool JsonRead(const json::Value& v, Indirect& out, json::DecodeState& st) {
    if (v.IsNull()) {
      out.reset();
      return true;
    }
    if (out) return json::ReadValue(v, *out, st);
    T fresh{};
    if (!json::ReadValue(v, fresh, st)) return false;
    out = std::move(fresh);
    return true;
  }
  friend bool JsonIsEmpty(const Indirect& v) { return !v; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace k8s
