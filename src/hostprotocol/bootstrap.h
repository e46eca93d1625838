// The bootstrap record that GARM writes to standard input for
// CreateInstance, and its decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/codec.h"

namespace hostprotocol {

// One runner software download that GARM offers.
struct RunnerToolDownload {
  std::optional<std::string> os;
  std::optional<std::string> architecture;
  std::optional<std::string> download_url;
  std::optional<std::string> filename;
  std::optional<std::string> temp_download_token;
  std::optional<std::string> sha256_checksum;
};

constexpr auto JsonFields(const RunnerToolDownload*) {
  using json::Field;
  using json::kOmitEmpty;
  using T = RunnerToolDownload;
  return std::tuple{Field("os", &T::os, kOmitEmpty),
                    Field("architecture", &T::architecture, kOmitEmpty),
                    Field("download_url", &T::download_url, kOmitEmpty),
                    Field("filename", &T::filename, kOmitEmpty),
                    Field("temp_download_token", &T::temp_download_token, kOmitEmpty),
                    Field("sha256_checksum", &T::sha256_checksum, kOmitEmpty)};
}

// Boot-time user-data options.
struct UserDataSettings {
  bool disable_updates_on_boot = false;
  std::vector<std::string> extra_packages;
  bool enable_boot_debug = false;
};

constexpr auto JsonFields(const UserDataSettings*) {
  using json::Field;
  using T = UserDataSettings;
  return std::tuple{Field("disable_updates_on_boot", &T::disable_updates_on_boot),
                    Field("extra_packages", &T::extra_packages),
                    Field("enable_boot_debug", &T::enable_boot_debug)};
}

// What GARM writes to standard input for CreateInstance.
struct InstanceBootstrap {
  std::string name;
  std::vector<RunnerToolDownload> tools;
  std::string repo_url;
  std::string callback_url;           // callback-url
  std::string metadata_url;           // metadata-url
  std::string instance_token;         // instance-token
  std::vector<std::string> ssh_keys;  // ssh-keys
  // The pool's extra specs exactly as GARM wrote them; "{}" when the record
  // had none, "null" when it said null.
  json::RawJson extra_specs;
  std::string github_runner_group;  // github-runner-group
  json::Bytes ca_cert_bundle;       // ca-cert-bundle
  std::string arch;
  std::string os_type;
  std::string flavor;
  std::string image;
  std::vector<std::string> labels;
  std::string pool_id;
  UserDataSettings user_data_options;
  bool jit_config_enabled = false;
};

constexpr auto JsonFields(const InstanceBootstrap*) {
  using json::Field;
  using T = InstanceBootstrap;
  return std::tuple{Field("name", &T::name),
                    Field("tools", &T::tools),
                    Field("repo_url", &T::repo_url),
                    Field("callback-url", &T::callback_url),
                    Field("metadata-url", &T::metadata_url),
                    Field("instance-token", &T::instance_token),
                    Field("ssh-keys", &T::ssh_keys),
                    Field("extra_specs", &T::extra_specs),
                    Field("github-runner-group", &T::github_runner_group),
                    Field("ca-cert-bundle", &T::ca_cert_bundle),
                    Field("arch", &T::arch),
                    Field("os_type", &T::os_type),
                    Field("flavor", &T::flavor),
                    Field("image", &T::image),
                    Field("labels", &T::labels),
                    Field("pool_id", &T::pool_id),
                    Field("user_data_options", &T::user_data_options),
                    Field("jit_config_enabled", &T::jit_config_enabled)};
}

// Decodes the bootstrap record from the text GARM wrote. Keys match exactly
// or else case-insensitively, unknown keys are skipped, a value of the wrong
// type or invalid base64 fails, and a top-level null is an empty record.
base::Result<InstanceBootstrap> DecodeInstanceBootstrap(std::string_view text);

}  // namespace hostprotocol
