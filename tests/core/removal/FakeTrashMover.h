/*
 * Stands for the trash with plain renames: moveToTrash puts an item into one folder, restore takes
 * it back out, and both report an errno value in the result, 0 on success.
 */
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TrashMover.h"
#include "platform/FileSystem.h"

namespace bltest {

// Moves items into one plain folder by rename; paths listed in `failing` are refused.
class FakeTrashMover : public baylark::TrashMover {
public:
  explicit FakeTrashMover(std::string trash) : trash_(std::move(trash)) {}

  baylark::TrashResult moveToTrash(const std::string &path,
                                   const baylark::RemovalGuard &) override {
    // Recorded before the refusal check, so refused paths are listed too.
    attempts.push_back(path);
    if (failing.count(path))
      return failure(path, EACCES);
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string target = trash_ + "/" + name;
    // A second "a" becomes "a.2" and a third "a.3"; without this, rename could replace a file
    // trashed earlier.
    for (int n = 2; baylark::pathExists(target); ++n)
      target = trash_ + "/" + name + "." + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0)
      return failure(path, errno);
    return {target, 0, {}, {}, {}, 0};
  }

  baylark::TrashResult restore(const std::string &trashed,
                               const std::string &destination) override {
    // RENAME_NOREPLACE makes an occupied destination fail with EEXIST, so a restore cannot
    // overwrite what is there.
    if (::renameat2(AT_FDCWD, trashed.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) !=
        0)
      return failure(trashed, errno);
    return {destination, 0, {}, {}, {}, 0};
  }

  static baylark::TrashResult failure(const std::string &path, int error) {
    return {path, error, path + ": " + std::strerror(error), std::strerror(error), {}, 0};
  }

  std::set<std::string> failing;
  std::vector<std::string> attempts;

private:
  std::string trash_;
};

} // namespace bltest
