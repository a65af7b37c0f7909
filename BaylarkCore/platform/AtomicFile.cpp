#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

int writeFileAtomically(const std::string &path, const std::string &content, int mode) {
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.fd < 0)
    return errno;
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    return error;
  };
  if (::fchmod(file.fd, mode) != 0)
    return fail(errno);
  if (const int error = writeAll(file.fd, content))
    return fail(error);
  if (::fsync(file.fd) != 0)
    return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return fail(errno);
  return 0;
}

std::optional<std::string> readWholeFile(const std::string &path, int *error) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    if (error)
      *error = errno;
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (error)
        *error = errno;
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

} // namespace baylark
