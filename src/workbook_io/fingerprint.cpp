#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/sha256.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::workbook_io {

Result<std::string> stream_fingerprint(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(platform::os_error_text(errno));
  platform::Sha256 digest;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(platform::os_error_text(e));
    }
    if (n == 0) break;
    digest.update(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return digest.hex();
}

}  // namespace qd::workbook_io
