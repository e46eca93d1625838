// The repository scope of a runner: the repository URL checked and split
// into server, owner, repository or enterprise.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace workload {

struct GitHubScopeDetails {
  std::string ServerURL;   // scheme "://" host, nothing else
  std::string Repository;  // for owner/repository
  std::string Owner;       // organisation, or the repository's owner
  std::string Enterprise;  // for enterprises/<name>
};

base::Result<GitHubScopeDetails> ExtractGitHubScopeDetails(std::string_view git_repo_url);

}  // namespace workload
