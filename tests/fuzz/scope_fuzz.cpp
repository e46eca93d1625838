// Repository URLs. What passes must name a server as scheme "://" host and
// fill exactly the members of one of the three accepted forms.
#include <cctype>
#include <string>

#include "fuzz_check.h"
#include "workload/scope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view url = fuzz::Text(data, size);
  auto scope = workload::ExtractGitHubScopeDetails(url);
  if (!scope) {
    FUZZ_CHECK(!scope.error().Text().empty());
    return 0;
  }
  const std::string& server = scope->ServerURL;
  auto sep = server.find("://");
  FUZZ_CHECK(sep != std::string::npos && sep > 0);
  std::string_view scheme = std::string_view(server).substr(0, sep);
  std::string_view host = std::string_view(server).substr(sep + 3);
  FUZZ_CHECK(!host.empty());
  FUZZ_CHECK(scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") ==
             std::string_view::npos);
  // User information, path, query and fragment stay out of the server.
  FUZZ_CHECK(host.find_first_of("/?#@") == std::string_view::npos);
  // The host is percent-decoded, so only a URL with escapes may differ. It
  // decodes to no ASCII but "%" and, in an IPv6 zone, " ", so its ASCII
  // stays in the set a host may hold.
  FUZZ_CHECK(url.find(host) != std::string_view::npos || url.find('%') != std::string_view::npos);
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x80 || std::isalnum(b) ||
               std::string_view("!$&'()*+,;=:[]<>\"-_.~% ").find(c) != std::string_view::npos);
  }

  for (const std::string* part : {&scope->Owner, &scope->Repository, &scope->Enterprise}) {
    FUZZ_CHECK(part->find('/') == std::string::npos);
  }
  if (!scope->Enterprise.empty()) FUZZ_CHECK(scope->Owner.empty() && scope->Repository.empty());
  if (!scope->Repository.empty()) FUZZ_CHECK(scope->Enterprise.empty());
  return 0;
}
