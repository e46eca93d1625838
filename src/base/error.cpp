// Error construction and chain queries.
#include "base/error.h"

namespace base {

// Builds immutable error nodes that copies of an Error share. Wrapping composes the full text at
// once and keeps the inner error as the cause, and Is walks those causes comparing node identity,
// so two errors with equal text still differ.
Error::Error(std::string text)
    : node_(std::make_shared<const Node>(Node{std::move(text), nullptr, nullptr})) {}

Error Error::WithDetail(std::string text, std::shared_ptr<const ErrorDetail> detail) {
  return Error(std::make_shared<const Node>(Node{std::move(text), nullptr, std::move(detail)}));
}

Error Wrap(std::string_view outer, const Error& inner) {
  std::string text(outer);
  text += ": ";
  text += inner.Text();
  return Error(std::make_shared<const Error::Node>(
      Error::Node{std::move(text), std::make_shared<const Error>(inner), nullptr}));
}

Error Wrapf(std::string_view format, const Error& inner) {
  auto at = format.find("%w");
  if (at == std::string_view::npos) return Wrap(format, inner);
  std::string text(format.substr(0, at));
  text += inner.Text();
  // Skips the two characters of "%w"; a second "%w" would stay as it is.
  text += format.substr(at + 2);
  return Error(std::make_shared<const Error::Node>(
      Error::Node{std::move(text), std::make_shared<const Error>(inner), nullptr}));
}

bool Is(const Error& err, const Error& sentinel) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->SameAs(sentinel)) return true;
  }
  return false;
}

}  // namespace base
