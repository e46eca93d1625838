// Decoding the bootstrap record. The codec fills every field; extra_specs is
// then taken again from the input itself, because the pool's extra specs are
// handed on byte for byte and the codec keeps only a compacted copy.
#include "hostprotocol/bootstrap.h"

#include <string_view>

#include "json/reader.h"

namespace hostprotocol {

base::Result<InstanceBootstrap> DecodeInstanceBootstrap(std::string_view text) {
  InstanceBootstrap bootstrap;
  if (auto st = json::Unmarshal(text, bootstrap); !st) return base::Fail(st.error());
  auto raw = json::RawMember(text, "extra_specs");
  bootstrap.extra_specs.text = raw ? std::string(*raw) : std::string("{}");
  return bootstrap;
}

}  // namespace hostprotocol
