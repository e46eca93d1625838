// Writing the C++ model: a header of records and a source of their field
// lists and JSON hooks.
#pragma once

#include <string>
#include <vector>

#include "schema.h"

namespace k8sgen {

struct Output {
  std::string header;
  std::vector<std::string> sources;  // as many parts as it holds when Emit is called
};

// schema_name is named in the banner; header_include is how the sources
// include the header ("k8s/model.h"). The record code is split over the
// sources. False with a message when a member has a type that the model
// cannot hold.
bool Emit(const Schema& schema, const std::vector<std::size_t>& order,
          const std::string& schema_name, const std::string& header_include, Output& out,
          std::string& error);

}  // namespace k8sgen
