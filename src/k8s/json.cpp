// Entry points to the generated record hooks, so that callers need not
// instantiate the codec for the whole model.
#include "k8s/json.h"

#include "json/codec.h"

namespace k8s {

base::Result<std::string> ToJson(const apps::v1::Deployment& deployment) {
  return json::Marshal(deployment);
}

base::Result<std::string> ToJson(const core::v1::PodSpec& pod) { return json::Marshal(pod); }

base::Status FromJson(std::string_view text, core::v1::PodSpec& out) {
  return json::Unmarshal(text, out);
}

base::Status FromJson(std::string_view text, apps::v1::Deployment& out) {
  return json::Unmarshal(text, out);
}

}  // namespace k8s
