// APIError's text and the not-found sentinel.
#include "tarnvelo/v2/types.h"

#include <memory>

namespace tarnvelo::v2 {

std::string APIError::Error() const {
  auto text = json::Marshal(*this);
  if (!text) return "API error: " + text.error().Text();
  return "API error: " + *text;
}

base::Error APIError::ToError() const {
  return base::Error::WithDetail(Error(), std::make_shared<APIError>(*this));
}

const base::Error& ErrResourceNotFound() {
  static const base::Error err("resource not found");
  return err;
}

}  // namespace tarnvelo::v2
