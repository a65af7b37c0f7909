/*
 * Makes, fills, inspects and removes the files tests work on. TempDir creates a unique folder when
 * constructed and passes it to removeTree when destroyed. Failures to create or write throw and
 * setModified fails the running test, whereas removal drops filesystem errors so that they do not
 * escape the destructor.
 */
#include "support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bltest {

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the pattern must be
  // a writable string and holds the real path afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/bltest-XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() { removeTree(path_); }

void makeDirs(const std::string &path) { fs::create_directories(path); }

void writeFile(const std::string &path, const std::string &content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void setModified(const std::string &path, int64_t mtime) {
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

uint64_t allocatedBytes(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return 0;
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

void removeTree(const std::string &path) {
  std::error_code ec;
  // The link's own status is asked, so a link whose target is gone still counts as present and is
  // removed.
  if (!fs::exists(fs::symlink_status(path, ec)))
    return;
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes while the iterator stands on the folder, before increment opens it, so a
    // folder with mode 0 can be entered. Links are left out because chmod would change their
    // target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path.c_str(), 0700);
  fs::remove_all(path, ec);
}

std::string testHome() {
  const char *home = std::getenv("HOME");
  return home ? home : "";
}

} // namespace bltest
