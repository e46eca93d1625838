// Error values: a message, the error it wraps, and an optional typed detail.
// Results are std::expected<T, Error> that may not be dropped; nothing is
// thrown across layers.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// A typed payload that an error can carry, found again with As<T>.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string text);

  // An error whose text is computed from a detail (APIError and the like).
  static Error WithDetail(std::string text, std::shared_ptr<const ErrorDetail> detail);

  const std::string& Text() const { return node_->text; }
  // The wrapped error, or null at the end of the chain.
  const Error* Cause() const { return node_->cause.get(); }
  const ErrorDetail* Detail() const { return node_->detail.get(); }

  // Identity: true only for copies of the very same error value.
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  friend Error Wrap(std::string_view, const Error&);
  friend Error Wrapf(std::string_view, const Error&);
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::shared_ptr<const ErrorDetail> detail;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// A value or the error that took its place. A returned Result (and Status)
// may not be ignored: dropping one is a compile error under the project's
// warnings, as dropping an error unseen is a fault.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};
using Status = Result<void>;

// "outer: inner text", with inner kept as the cause.
[[nodiscard]] Error Wrap(std::string_view outer, const Error& inner);
// The inner text put in place of the "%w" in format (or after ": " when it
// has none), with inner kept as the cause.
[[nodiscard]] Error Wrapf(std::string_view format, const Error& inner);

// True when err or any error it wraps is the very value sentinel.
bool Is(const Error& err, const Error& sentinel);

// The first detail of type T in the chain, or null.
template <class T>
const T* As(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (auto* d = dynamic_cast<const T*>(e->Detail())) return d;
  }
  return nullptr;
}

[[nodiscard]] inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}
[[nodiscard]] inline std::unexpected<Error> Fail(std::string text) {
  return Fail(Error(std::move(text)));
}

}  // namespace base
