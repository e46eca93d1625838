// The JSON text of the Kubernetes objects that the provider writes and reads:
// a Deployment manifest out, a pool's pod specification in. Decoding follows
// Go: unknown members are dropped, a member of the wrong type stays at its
// default while the rest is taken, null leaves a member absent.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "k8s/model.h"

namespace k8s {

// Compact JSON, members in declaration order, map keys sorted.
base::Result<std::string> ToJson(const apps::v1::Deployment& deployment);
base::Result<std::string> ToJson(const core::v1::PodSpec& pod);

// Decodes text into out. A syntax error fills nothing; a member of the wrong
// type (or an invalid quantity) is left as it was, the others are taken, and
// the first such problem is returned.
base::Status FromJson(std::string_view text, core::v1::PodSpec& out);
base::Status FromJson(std::string_view text, apps::v1::Deployment& out);

}  // namespace k8s
