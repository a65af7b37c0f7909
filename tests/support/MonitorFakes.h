/*
 * Stands in for the widget, notification and folder-size services, so a test sets the answers
 * beforehand and reads back what was asked. The two recorders keep their records in public fields
 * without a lock, so calls and reads must not overlap across threads. The measurer guards its
 * script and its call log with one mutex.
 */
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FolderMeasurer.h"
#include "NotificationCenter.h"
#include "WidgetCenter.h"

namespace bltest {

// Remembers every reload request.
class RecordingWidgetCenter final : public baylark::WidgetCenter {
public:
  std::vector<std::string> reloads;
  void reloadTimelines(const std::string &kind) override { reloads.push_back(kind); }
};

// Remembers every notification; permission answers `granted`.
class RecordingNotificationCenter final : public baylark::NotificationCenter {
public:
  std::vector<baylark::NotificationRequest> posted;
  bool granted = true;
  std::function<void(const std::string &)> handler;

  void add(const baylark::NotificationRequest &request) override { posted.push_back(request); }
  // Answers before returning, so `granted` must be set before the request is made.
  void requestAuthorization(std::function<void(bool)> done) override { done(granted); }
  void setLinkHandler(std::function<void(const std::string &)> linkHandler) override {
    handler = std::move(linkHandler);
  }
};

// Answers the scripted sizes for the paths asked that have one; remembers each call's paths.
// Safe from any thread.
class FakeFolderMeasurer final : public baylark::FolderMeasurer {
public:
  void setSizes(std::map<std::string, uint64_t> sizes) {
    std::lock_guard guard(lock_);
    sizes_ = std::move(sizes);
  }
  // Returns a copy made under the lock, so a test can read it while another thread measures.
  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }
  std::map<std::string, uint64_t> measure(const std::vector<std::string> &paths) override {
    std::lock_guard guard(lock_);
    calls_.push_back(paths);
    std::map<std::string, uint64_t> out;
    // A path without a scripted size is left out, not reported as 0: with sizes {"/a": 5}, asking
    // for "/a" and "/b" gives {"/a": 5}.
    for (const std::string &path : paths)
      if (const auto found = sizes_.find(path); found != sizes_.end())
        out[path] = found->second;
    return out;
  }

private:
  mutable std::mutex lock_;
  std::map<std::string, uint64_t> sizes_;
  std::vector<std::vector<std::string>> calls_;
};

} // namespace bltest
