// k8s-gen: turns the schema of Kubernetes object shapes into C++ records, at
// build time. Usage: k8s-gen SCHEMA.json HEADER-INCLUDE-NAME OUT.h OUT.cpp...
// (the record code is spread over the OUT.cpp files given).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "emit.h"
#include "schema.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "k8s-gen: %s\n", message.c_str());
  return 1;
}

// Writes text unless the file already holds it, so that an unchanged model
// does not make its users compile again.
bool WriteIfChanged(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return true;
    }
  }
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage: k8s-gen SCHEMA.json HEADER-INCLUDE-NAME OUT.h OUT.cpp...");
  std::string schema_path = argv[1];
  std::string error;
  k8sgen::Schema schema;
  if (!k8sgen::LoadSchema(schema_path, schema, error)) return Fail(error);
  std::vector<std::size_t> order;
  if (!k8sgen::OrderStructs(schema, order, error)) return Fail(error);
  k8sgen::Output out;
  out.sources.resize(static_cast<std::size_t>(argc - 4));
  std::string schema_name = std::filesystem::path(schema_path).filename().string();
  if (!k8sgen::Emit(schema, order, schema_name, argv[2], out, error)) return Fail(error);
  std::vector<std::pair<std::string, const std::string*>> files{{argv[3], &out.header}};
  for (int i = 4; i < argc; ++i)
    files.emplace_back(argv[i], &out.sources[static_cast<std::size_t>(i - 4)]);
  for (const auto& [path, text] : files) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!WriteIfChanged(path, *text)) return Fail("cannot write " + path);
  }
  return 0;
}
