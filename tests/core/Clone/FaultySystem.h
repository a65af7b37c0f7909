/*
 * Puts a gate in front of the real file operations, so that a test can make a chosen one fail or
 * change the disk just before it runs. A test queues faults with add(); the overrides, but for
 * openForSharing and freeBytes, then hand a call name and a path to check(), which counts the
 * call, runs a due hook and tells whether to answer with an error or go on to CloneSystem. Calls
 * that carry only a descriptor find their path in readPaths_, filled when the file was opened
 * through this object.
 */
#pragma once
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/CloneSystem.h"

namespace bltest {

// The live system calls, with any one of them made to fail (or to run a hook first) on its
// n-th call whose path contains a given text.
class FaultySystem : public baylark::CloneSystem {
public:
  struct Fault {
    std::string call;
    std::string pathPart; // empty: any path
    int nth = 1;          // 1: the first matching call
    int error = EIO;      // 0: do not fail, only run the hook
    std::function<void(const std::string &path)> before;
  };
  void add(std::string call, std::string pathPart = "", int nth = 1, int error = EIO,
           std::function<void(const std::string &path)> before = {}) {
    faults_.push_back({std::move(call), std::move(pathPart), nth, error, std::move(before)});
  }
  // Counts calls made to fail as well as those that went through. The two extent queries share the
  // name "extents", and a name that was never counted gives 0.
  int calls(const std::string &call) const {
    const auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
  }

  int status(const std::string &path, baylark::FileStatus &out) override {
    return check("status", path) ? -1 : CloneSystem::status(path, out);
  }
  int getFlags(const std::string &path, uint32_t &flags) override {
    return check("getFlags", path) ? -1 : CloneSystem::getFlags(path, flags);
  }
  int setFlags(const std::string &path, uint32_t flags) override {
    return check("setFlags", path) ? -1 : CloneSystem::setFlags(path, flags);
  }
  std::optional<Extents> extents(const std::string &path) override {
    if (check("extents", path))
      return std::nullopt;
    return CloneSystem::extents(path);
  }
  std::optional<Extents> extentsOfOpen(int fd) override {
    // A descriptor not opened through this object has an empty path here, so only a fault with an
    // empty pathPart can match it.
    if (check("extents", readPaths_[fd]))
      return std::nullopt;
    return CloneSystem::extentsOfOpen(fd);
  }
  int openForReading(const std::string &path) override {
    if (check("openForReading", path))
      return -1;
    const int fd = CloneSystem::openForReading(path);
    // The system reuses descriptor numbers, so each open overwrites the path an earlier file left
    // under the same number.
    readPaths_[fd] = path;
    return fd;
  }
  ssize_t read(int fd, void *buffer, size_t bytes) override {
    return check("read", readPaths_[fd]) ? -1 : CloneSystem::read(fd, buffer, bytes);
  }
  int cloneFile(const std::string &source, int folder, const std::string &name) override {
    // Only the name inside the folder is matched: a pathPart holding a folder's path never fits
    // here.
    return check("cloneFile", name) ? -1 : CloneSystem::cloneFile(source, folder, name);
  }
  int exchange(int folder, const std::string &first, const std::string &second) override {
    return check("exchange", second) ? -1 : CloneSystem::exchange(folder, first, second);
  }
  int removeFile(int folder, const std::string &name,
                 const baylark::FileIdentity &expected) override {
    return check("removeFile", name) ? -1 : CloneSystem::removeFile(folder, name, expected);
  }
  ssize_t listXattrs(const std::string &path, char *buffer, size_t size) override {
    return check("listXattrs", path) ? -1 : CloneSystem::listXattrs(path, buffer, size);
  }
  ssize_t getXattr(const std::string &path, const std::string &name, void *buffer,
                   size_t size) override {
    // The attribute name is joined to the path, so "#user.note" picks that attribute on any file
    // and "a.txt#" any attribute of that file.
    return check("getXattr", path + "#" + name) ? -1
                                                : CloneSystem::getXattr(path, name, buffer, size);
  }
  int setXattr(const std::string &path, const std::string &name, const void *value,
               size_t size) override {
    return check("setXattr", path + "#" + name) ? -1
                                                : CloneSystem::setXattr(path, name, value, size);
  }
  int removeXattr(const std::string &path, const std::string &name) override {
    return check("removeXattr", path + "#" + name) ? -1 : CloneSystem::removeXattr(path, name);
  }
  int changeOwner(const std::string &path, uint32_t uid, uint32_t gid) override {
    return check("changeOwner", path) ? -1 : CloneSystem::changeOwner(path, uid, gid);
  }
  int changeMode(const std::string &path, uint32_t mode) override {
    // Returns before check(), so a skipped change is neither counted nor able to set off a fault.
    if (skipModeChange)
      return 0;
    return check("changeMode", path) ? -1 : CloneSystem::changeMode(path, mode);
  }
  int setTimes(const std::string &path, const baylark::FileTime &accessed,
               const baylark::FileTime &modified) override {
    return check("setTimes", path) ? -1 : CloneSystem::setTimes(path, accessed, modified);
  }
  int openForSharing(const std::string &path, const baylark::FileKey &key) override {
    const int fd = CloneSystem::openForSharing(path, key);
    readPaths_[fd] = path;
    return fd;
  }
  std::vector<DedupeAnswer> dedupe(int source, const std::vector<int> &destinations,
                                   uint64_t length) override {
    // Faults strike single destinations, as the real call answers for each one separately. With
    // destinations {5, 6, 7} and a fault on 6, asked is {5, 7} and where is {0, 2}, so given[1]
    // lands in answers[2] and answers[1] keeps the injected error.
    std::vector<DedupeAnswer> answers(destinations.size());
    std::vector<int> asked;
    std::vector<size_t> where;
    for (size_t i = 0; i < destinations.size(); ++i) {
      if (check("dedupe", readPaths_[destinations[i]])) {
        answers[i].error = errno;
        continue;
      }
      asked.push_back(destinations[i]);
      where.push_back(i);
    }
    const auto given = CloneSystem::dedupe(source, asked, length);
    for (size_t k = 0; k < given.size(); ++k)
      answers[where[k]] = given[k];
    return answers;
  }
  std::optional<uint64_t> freeBytes(const std::string &folder) override {
    ++counts_["freeBytes"];
    return CloneSystem::freeBytes(folder);
  }

  // Pretends the mode was set while it was not.
  bool skipModeChange = false;

private:
  // Runs the hooks of a matching fault; true when the call is to fail (errno set).
  bool check(const std::string &call, const std::string &path) {
    // Counted before any fault is looked at, so the total doesn't depend on the outcome.
    ++counts_[call];
    for (auto &fault : faults_) {
      if (fault.call != call ||
          (!fault.pathPart.empty() && path.find(fault.pathPart) == std::string::npos))
        continue;
      // Counts down to the one call that fires: with nth 2 the first match leaves 1, the second
      // reaches 0, and later ones go below 0 and pass.
      if (--fault.nth != 0)
        continue;
      // The hook runs inside the loop over faults_, so it must not call add(), which could move
      // the vector's elements.
      if (fault.before)
        fault.before(path);
      // A failing fault ends the loop, so those queued after it don't count this call; one with
      // error 0 lets the loop go on to them.
      if (fault.error != 0) {
        // Set after the hook, whose own system calls may have changed errno.
        errno = fault.error;
        return true;
      }
    }
    return false;
  }

  std::vector<Fault> faults_;
  std::map<std::string, int> counts_;
  std::map<int, std::string> readPaths_;
};

} // namespace bltest
