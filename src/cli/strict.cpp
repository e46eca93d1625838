// Unknown keys with the known key they resemble, the values a run needs,
// the url's form, and the two warnings about the password.
#include "cli/strict.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "tarnvelo/v2/connection.h"

namespace cli {
namespace {

std::string UnknownKeysText(const std::vector<config::UnknownKey>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += "; ";
    out += k.File;
    if (k.Line > 0) out += " line " + std::to_string(k.Line);
    out += ": unknown key " + k.Key;
    if (!k.Resembles.empty()) out += " (did you mean " + k.Resembles + "?)";
  }
  return out + ": a GARM run ignores unknown keys and leaves their values empty";
}

// "a, b and c"
std::string Listing(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2, the last, adds " and "; a single name gets
    // neither.
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// Gathers all the empty values of one file into one message, so that they can be filled in
// together; nullopt when each has a value. The pointers are only read during the call.
std::optional<std::string> EmptyValues(
    const std::string& file,
    std::initializer_list<std::pair<const char*, const std::string*>> values,
    std::string_view needed_by) {
  std::vector<std::string> empty;
  for (const auto& [key, value] : values) {
    if (value->empty()) empty.emplace_back(key);
  }
  if (empty.empty()) return std::nullopt;
  return file + ": " + Listing(empty) + (empty.size() == 1 ? " is" : " are") +
         " empty or missing: " + std::string(needed_by);
}

}  // namespace

Failure LoadFailure(const base::Error& err, const config::Findings& findings) {
  // The detail is present only when validation failed. Its Problem lacks the section-name note, so
  // the text is put together again around it; with a dashed section in the file the note applies,
  // and err's own text is kept.
  const auto* invalid = base::As<config::NotValid>(err);
  Failure failure{.reason =
                      invalid != nullptr && !findings.DashedSection
                          ? "error loading config: error validating config: " + invalid->Problem
                          : err.Text()};
  // A misspelt key is the usual reason for a value that a run then misses.
  if (!findings.UnknownKeys.empty()) failure.hint = UnknownKeysText(findings.UnknownKeys);
  return failure;
}

// loaded must come from a load that succeeded, since Cfg and Creds are dereferenced.
std::optional<std::string> FileMistake(const std::string& config_file,
                                       const provider::Loaded& loaded) {
  // Unknown keys come first because a misspelt key also leaves its field empty: for "regoin" the
  // message should name the typing error, not a missing region.
  if (!loaded.Findings.UnknownKeys.empty()) return UnknownKeysText(loaded.Findings.UnknownKeys);
  const auto& cfg = *loaded.Cfg;
  const auto& tv = cfg.TarnVelo;
  // log_file and url are not listed, as Config::Validate already refuses them when empty; an empty
  // ca_cert_file is a valid choice.
  if (auto empty = EmptyValues(config_file,
                               {{"tarn_velo.organization", &tv.Organization},
                                {"tarn_velo.region", &tv.Region},
                                {"tarn_velo.default_flavor", &tv.DefaultFlavor},
                                {"tarn_velo.cloudlet.organization", &tv.CloudletKey.Organization},
                                {"tarn_velo.cloudlet.name", &tv.CloudletKey.Name}},
                               "every App and App instance is made with them")) {
    return empty;
  }
  const auto& creds = *loaded.Creds;
  // These keys stand in the other file, so the message starts with its path instead of
  // config_file.
  if (auto empty = EmptyValues(cfg.CredentialsFile,
                               {{"username", &creds.Username}, {"password", &creds.Password}},
                               "the login needs username and password")) {
    return empty;
  }
  if (auto url = tarnvelo::v2::ParseURL(tv.URL); !url) {
    // A URL can carry a password, so it is quoted only in its redacted form.
    return config_file + ": tarn_velo.url " + tarnvelo::v2::RedactURL(tv.URL) +
           " is not an absolute http:// or https:// URL (" + url.error().Text() +
           "): write it as https://host[:port][/path]";
  }
  return std::nullopt;
}

std::vector<std::string> FileWarnings(const provider::Loaded& loaded) {
  std::vector<std::string> warnings;
  const std::string& creds = loaded.Cfg->CredentialsFile;
  struct stat st {};
  // A stat that fails adds no warning. Either read bit is enough: 0640 and 0604 both warn, 0600
  // does not.
  if (::stat(creds.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    // The mask drops the file-type bits, so 0100644 prints as "0644"; four octal digits and the
    // terminating NUL fit in the buffer.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    warnings.push_back("credentials_file " + creds +
                       " can be read by others than its owner (mode " + mode + "): chmod 600 " +
                       creds);
  }
  auto url = tarnvelo::v2::ParseURL(loaded.Cfg->TarnVelo.URL);
  // A url that does not parse is FileMistake's to report and is passed over here. Traffic to a
  // loopback host stays on the machine, so plain http is accepted there.
  if (url && url->Scheme == "http" && !tarnvelo::v2::IsLoopbackHost(url->Host)) {
    warnings.push_back("the password is sent to " + url->Host +
                       " over http://, unencrypted: use https://");
  }
  return warnings;
}

}  // namespace cli
