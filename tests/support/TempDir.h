#pragma once
#include <cstdint>
#include <string>

namespace bltest {

// A fresh folder under the test temp root, removed with its content when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

private:
  std::string path_;
};

// Creates parent folders as needed.
void makeDirs(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
// Sets both times of the path itself (a link is not followed); fails the test on error.
void setModified(const std::string &path, int64_t mtime);
// The bytes the path itself takes on disk (st_blocks × 512, a link not followed); 0 when
// nothing is there.
uint64_t allocatedBytes(const std::string &path);
// Removes a tree, restoring permissions first so unreadable fixtures go too.
void removeTree(const std::string &path);

// The fake home folder every test process runs with.
std::string testHome();

} // namespace bltest
