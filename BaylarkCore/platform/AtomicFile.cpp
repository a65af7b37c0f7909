#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

namespace {

// A complete, synced copy of new content beside the file it replaces.
struct StagedFile {
  std::string path, temp;
  bool placed = false;   // renamed into place
  bool swapped = false;  // and the old file now lies at `temp`
  bool replaced = false; // an old file was replaced for good
  ~StagedFile() {
    if (!temp.empty() && (!placed || swapped))
      ::unlink(temp.c_str());
  }
};

int stage(StagedFile &file, const std::string &content, int mode) {
  std::string temp = file.path + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.fd < 0)
    return errno;
  file.temp = temp;
  if (::fchmod(fd.fd, mode) != 0)
    return errno;
  if (const int error = writeAll(fd.fd, content))
    return error;
  return ::fsync(fd.fd) == 0 ? 0 : errno;
}

// Swaps the new file with the old one, so the old one can go back; a plain rename where there
// is no old regular file or the file system cannot swap.
int place(StagedFile &file) {
  struct stat old {};
  const bool hasOld = ::lstat(file.path.c_str(), &old) == 0;
  if (hasOld && S_ISREG(old.st_mode)) {
    if (::renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) ==
        0) {
      file.placed = file.swapped = true;
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return errno;
  }
  if (::rename(file.temp.c_str(), file.path.c_str()) != 0)
    return errno;
  file.placed = true;
  file.replaced = hasOld;
  return 0;
}

void putBack(StagedFile &file) {
  if (file.swapped)
    file.swapped =
        ::renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) != 0;
  else if (file.placed && !file.replaced)
    ::unlink(file.path.c_str());
  file.placed = file.swapped;
}

} // namespace

int writeFilesAtomically(const std::vector<std::pair<std::string, std::string>> &files, int mode) {
  std::vector<StagedFile> staged(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    staged[i].path = files[i].first;
    if (const int error = stage(staged[i], files[i].second, mode))
      return error;
  }
  for (size_t i = 0; i < staged.size(); ++i)
    if (const int error = place(staged[i])) {
      while (i-- > 0)
        putBack(staged[i]);
      return error;
    }
  return 0;
}

int writeFileAtomically(const std::string &path, const std::string &content, int mode) {
  return writeFilesAtomically({{path, content}}, mode);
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
