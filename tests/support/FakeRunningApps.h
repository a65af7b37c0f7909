/*
 * Plays running applications for code that finds an app's processes, asks them to quit and polls
 * until they are gone. A test registers instances with add() and keeps the returned pointer;
 * lookups hand out the same objects, so the test can read the requests and polls the code made.
 */
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunningApplications.h"

namespace bltest {

// A running instance that ends `pollsToEnd` polls after it was asked to quit (never, without a
// number), counting the requests and the polls.
class FakeAppInstance final : public baylark::AppInstance {
public:
  FakeAppInstance(int32_t pid, std::optional<int> pollsToEnd)
      : pid_(pid), pollsToEnd_(pollsToEnd) {}
  int32_t pid() const override { return pid_; }
  bool terminate() override {
    ++terminates;
    // The request is accepted even by an instance that will not end, which lets a test reach the
    // caller's waiting path.
    return true;
  }
  bool isTerminated() const override {
    if (terminates == 0)
      return false;
    // The count before this poll decides: with pollsToEnd 2, the polls see 0, 1 and 2, and the
    // third is the first to answer true. With 0 the first poll does. Polls before terminate() are
    // not counted.
    const int seen = polls++;
    return pollsToEnd_ && seen >= *pollsToEnd_;
  }

  std::atomic<int> terminates{0};
  mutable std::atomic<int> polls{0};

private:
  const int32_t pid_;
  const std::optional<int> pollsToEnd_;
};

// Instances registered per app location or per desktop-file id; by pid for instance(). Safe
// from any thread.
class FakeRunningApps final : public baylark::RunningApplications {
public:
  std::shared_ptr<FakeAppInstance> add(const std::string &locationOrId, int32_t pid,
                                       std::optional<int> pollsToEnd) {
    auto instance = std::make_shared<FakeAppInstance>(pid, pollsToEnd);
    std::lock_guard lock(lock_);
    byKey_[locationOrId].push_back(instance);
    return instance;
  }
  std::vector<std::shared_ptr<baylark::AppInstance>>
  instances(const baylark::AppProcessMatch &match) const override {
    std::lock_guard lock(lock_);
    ++lookups;
    std::vector<std::shared_ptr<baylark::AppInstance>> found;
    // Both keys are searched and their lists joined. An empty key is skipped, so a match without a
    // desktop-file id finds nothing by it.
    for (const std::string &key : {match.location, match.desktopFileId.value_or("")})
      if (const auto at = byKey_.find(key); !key.empty() && at != byKey_.end())
        found.insert(found.end(), at->second.begin(), at->second.end());
    return found;
  }
  std::shared_ptr<baylark::AppInstance> instance(int32_t pid) const override {
    std::lock_guard lock(lock_);
    for (const auto &[key, list] : byKey_)
      for (const auto &instance : list)
        if (instance->pid() == pid)
          return instance;
    return nullptr;
  }

  mutable std::atomic<int> lookups{0};

private:
  mutable std::mutex lock_;
  std::map<std::string, std::vector<std::shared_ptr<FakeAppInstance>>> byKey_;
};

} // namespace bltest
