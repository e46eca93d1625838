// The provider configuration and the credentials file, both TOML, read from
// a file as the program reads them. The input lives in a memory file that is
// named by its /proc/self/fd path, so nothing is written to disk.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "config/config.h"
#include "fuzz_check.h"

namespace {

const std::string& InputPath(int& fd) {
  static int memfd = memfd_create("fuzz_config", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(memfd);
  fd = memfd;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = InputPath(fd);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }

  auto cfg = config::NewConfig(path);
  if (cfg) {
    // A configuration is only handed out once it passed its checks.
    FUZZ_CHECK(!cfg->LogFile.empty());
    FUZZ_CHECK(!cfg->TarnVelo.URL.empty());
  } else {
    FUZZ_CHECK(cfg.error().Text().starts_with("error "));
  }
  auto creds = config::NewCredentials(path);
  if (!creds) FUZZ_CHECK(creds.error().Text().starts_with("error decoding creds: "));
  return 0;
}
