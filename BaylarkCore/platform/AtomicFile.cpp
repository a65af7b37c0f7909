#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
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
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(file.fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(errno);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(file.fd) != 0)
    return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return fail(errno);
  return 0;
}

std::optional<std::string> readWholeFile(const std::string &path, int *error, size_t maxBytes,
                                         FinalLink link) {
  const auto fail = [&](int code) -> std::optional<std::string> {
    if (error)
      *error = code;
    return std::nullopt;
  };
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == FinalLink::refuse ? O_NOFOLLOW : 0);
  UniqueFd file(::open(path.c_str(), flags));
  if (file.fd < 0)
    return fail(errno);
  struct stat facts {};
  if (::fstat(file.fd, &facts) != 0)
    return fail(errno);
  if (S_ISDIR(facts.st_mode))
    return fail(EISDIR);
  if (!S_ISREG(facts.st_mode))
    return fail(EINVAL);
  if (facts.st_size > 0 && static_cast<uint64_t>(facts.st_size) > maxBytes)
    return fail(EFBIG);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(errno);
    }
    if (static_cast<size_t>(n) > maxBytes - content.size())
      return fail(EFBIG); // grew while read, or a /proc file without a size
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

std::string readFailureText(int error) {
  switch (error) {
  case ELOOP:
    return "is a link, which is not followed";
  case EISDIR:
    return "is a folder";
  case EINVAL:
    return "is not a regular file";
  case EFBIG:
    return "is larger than any such file should be";
  default:
    return std::strerror(error);
  }
}

} // namespace baylark
