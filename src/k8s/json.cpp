// Entry points to the generated record hooks, so that callers need not
// instantiate the codec for the whole model.
#include "k8s/json.h"

#include "base/json_codec.h"

namespace k8s {

base::Result<std::string> ToJson(const apps::v1::Deployment& deployment) {
  return base::json::Marshal(deployment);
}

base::Result<std::string> ToJson(const core::v1::PodSpec& pod) { return base::json::Marshal(pod); }

base::Status FromJson(std::string_view text, core::v1::PodSpec& out) {
  return base::json::Unmarshal(text, out);
}

base::Status FromJson(std::string_view text, apps::v1::Deployment& out) {
  return base::json::Unmarshal(text, out);
}

}  // namespace k8s
