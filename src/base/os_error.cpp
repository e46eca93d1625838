// errno texts come from strerror_r; Go's differ only in the first letter.
#include "base/os_error.h"

#include <cstring>

#include "base/ascii.h"

namespace base {

std::string ErrnoText(int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be buf.
  std::string text = strerror_r(errnum, buf, sizeof buf);
  if (!text.empty()) text[0] = ToLowerASCII(text[0]);
  return text;
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(errnum);
  return Error(std::move(text));
}

}  // namespace base
