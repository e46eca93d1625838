// k8s-gen: turns the schema of Kubernetes object shapes into C++ records, at
// build time. Usage: k8s-gen SCHEMA.json OUT.h OUT.cpp HEADER-INCLUDE-NAME
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  if (argc != 5) return Fail("usage: k8s-gen SCHEMA.json OUT.h OUT.cpp HEADER-INCLUDE-NAME");
  std::string schema_path = argv[1];
  std::string error;
  k8sgen::Schema schema;
  if (!k8sgen::LoadSchema(schema_path, schema, error)) return Fail(error);
  std::vector<std::size_t> order;
  if (!k8sgen::OrderStructs(schema, order, error)) return Fail(error);
  k8sgen::Output out;
  std::string schema_name = std::filesystem::path(schema_path).filename().string();
  if (!k8sgen::Emit(schema, order, schema_name, argv[4], out, error)) return Fail(error);
  for (auto [path, text] : {std::pair{argv[2], &out.header}, std::pair{argv[3], &out.source}}) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!WriteIfChanged(path, *text)) return Fail(std::string("cannot write ") + path);
  }
  return 0;
}
