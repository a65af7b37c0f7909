#pragma once
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CloudScan.h"
#include "platform/CloudPlatform.h"

namespace bltest {

// The first field is fixed at true; the defaults describe an item that is fully downloaded and
// uploaded, with no transfer or conflict, so a test names just what differs.
inline baylark::UbiquityValues syncedValues(baylark::UbiquityValues::Downloading downloading =
                                                baylark::UbiquityValues::Downloading::current,
                                            bool uploaded = true, bool uploading = false,
                                            bool conflicts = false) {
  return {true, downloading, uploaded, uploading, conflicts};
}

// A sync service over a table of paths; safe to read from the scan's workers.
class FakeUbiquitySource final : public baylark::UbiquitySource {
public:
  bool isAvailable() const override { return true; }
  void set(const std::string &path, baylark::UbiquityValues values) {
    std::lock_guard lock(mutex_);
    values_[path] = values;
  }
  void setPackage(const std::string &path) {
    std::lock_guard lock(mutex_);
    packages_.insert(path);
  }
  void setDataless(const std::string &path) {
    std::lock_guard lock(mutex_);
    dataless_.insert(path);
  }
  void setDisplayName(const std::string &path, const std::string &name) {
    std::lock_guard lock(mutex_);
    names_[path] = name;
  }
  // The path and the calling thread are recorded before the lookup, so a path with no entry still
  // counts as read. The other lookups record nothing.
  std::optional<baylark::UbiquityValues> values(const std::string &path) const override {
    std::lock_guard lock(mutex_);
    read_.insert(path);
    threads_.insert(std::this_thread::get_id());
    const auto found = values_.find(path);
    if (found == values_.end())
      return std::nullopt;
    return found->second;
  }
  bool isPackage(const std::string &path) const override {
    std::lock_guard lock(mutex_);
    return packages_.count(path) > 0;
  }
  bool isDataless(const std::string &path) const override {
    std::lock_guard lock(mutex_);
    return dataless_.count(path) > 0;
  }
  std::optional<std::string> displayName(const std::string &path) const override {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(path);
    if (found == names_.end())
      return std::nullopt;
    return found->second;
  }
  bool wasRead(const std::string &path) const {
    std::lock_guard lock(mutex_);
    return read_.count(path) > 0;
  }
  // Counts distinct threads that called values(), however many paths each one read.
  size_t readingThreads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

private:
  // Mutable because the const lookups must lock it, and values() also writes the two records
  // below.
  mutable std::mutex mutex_;
  std::map<std::string, baylark::UbiquityValues> values_;
  std::set<std::string> packages_, dataless_;
  std::map<std::string, std::string> names_;
  mutable std::set<std::string> read_;
  mutable std::set<std::thread::id> threads_;
};

// Statuses and folder contents from tables; records every status read.
class FakeInspector final : public baylark::CloudItemInspecting {
public:
  std::map<std::string, std::optional<baylark::CloudItemStatus>> statuses;
  std::map<std::string, std::vector<std::string>> folders;
  std::vector<std::string> statusReads;

  // Repeated reads are kept in order, duplicates included. An absent path and a path stored with
  // nullopt give the same answer.
  std::optional<baylark::CloudItemStatus> status(const std::string &path) override {
    statusReads.push_back(path);
    const auto found = statuses.find(path);
    return found == statuses.end() ? std::nullopt : found->second;
  }
  std::vector<std::string> evictableItems(const std::string &folder) override {
    const auto found = folders.find(folder);
    return found == folders.end() ? std::vector<std::string>{} : found->second;
  }
};

// Records what it was asked to evict; deletes nothing. A hook may change the world after a call.
class RecordingEvictor final : public baylark::CloudEvicting {
public:
  std::vector<std::string> calls;
  std::map<std::string, baylark::CloudError> refusals;
  std::function<void(const std::string &)> afterEvict;

  // A refused path is still added to calls, but it returns before the hook, so afterEvict runs
  // just for evictions that succeed.
  std::optional<baylark::CloudError> evict(const std::string &path) override {
    calls.push_back(path);
    if (const auto found = refusals.find(path); found != refusals.end())
      return found->second;
    if (afterEvict)
      afterEvict(path);
    return std::nullopt;
  }
};

// Virtual time: a pause advances it and runs the hook.
class FakeClock final : public baylark::CloudClock {
public:
  double time = 1000;
  int pauses = 0;
  std::function<void(int pause)> onPause;

  double now() override { return time; }
  // Returns at once without sleeping. Time and counter move before the hook, so after a first
  // pause(5) the hook gets 1 and now() gives 1005.
  void pause(double seconds) override {
    time += seconds;
    ++pauses;
    if (onPause)
      onPause(pauses);
  }
};

// The real path of a temp folder, as the scan reports it.
inline std::string realPath(const std::string &path) {
  // With a null buffer realpath allocates the result, which is freed below; on failure it is null,
  // the path is returned unchanged and free does nothing.
  char *resolved = ::realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : path;
  std::free(resolved);
  return result;
}

} // namespace bltest
