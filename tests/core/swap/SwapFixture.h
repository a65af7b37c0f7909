#pragma once
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Sha256.h"
#include "SwapRecords.h"
#include "platform/FileSystem.h"
#include "platform/ProcessSource.h"

// What the swap's tests look at and leave: files by their key and bytes, the ledger's record
// files and a killed run's record, a process holding a file, the names in a folder.
namespace bltest {

inline baylark::FileKey keyOf(const std::string &path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return {static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

inline std::string digestOf(const std::string &bytes) {
  baylark::Sha256Hasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return baylark::hexText(hasher.digest());
}

// The record files of the ledger, by path.
inline std::vector<std::string> recordFiles() {
  namespace ledger = baylark::swapLedger;
  std::vector<std::string> found;
  for (const auto &name :
       baylark::listFolder(ledger::folder()).value_or(std::vector<std::string>{}))
    if (name.ends_with(".json"))
      found.push_back(ledger::folder() + "/" + name);
  return found;
}

// The record of a swap made by a process that then died, as a kill leaves it.
inline void recordAsAKilledRun(const baylark::swapLedger::Swap &swap) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto record = baylark::swapLedger::record(swap);
    ::_exit(record ? 0 : 1); // no destructor: the record stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A process that holds `path` open until it goes.
class Holder {
public:
  explicit Holder(const std::string &path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      (void)!::write(ready[1], fd < 0 ? "e" : "r", 1);
      ::pause();
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'r');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  ~Holder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

private:
  pid_t pid_ = -1;
};

inline std::vector<std::string> namesIn(const std::string &folder) {
  auto names = baylark::listFolder(folder).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace bltest
