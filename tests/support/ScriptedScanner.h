#pragma once
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ScanJob.h"

namespace bltest {

// What one scripted walk does: report these progress values, then give the tree or throw.
struct ScanOutcome {
  std::vector<baylark::ScanProgress> progress;
  std::shared_ptr<baylark::ScanTree> tree; // none: the error below
  std::optional<baylark::ScanError> error;
  bool honourCancel = true; // false: finishes with its tree even when cancelled
};

class ScriptedScanJob final : public baylark::ScanJob {
public:
  ScriptedScanJob(std::string path, std::vector<std::string> exclusions, ScanOutcome outcome)
      : path(std::move(path)), exclusions(std::move(exclusions)), outcome_(std::move(outcome)) {}
  std::shared_ptr<baylark::ScanTree>
  run(const baylark::OnProgress<baylark::ScanProgress> &onProgress) override {
    {
      std::lock_guard lock(lock_);
      onProgress_ = onProgress;
    }
    for (const auto &p : outcome_.progress)
      if (onProgress)
        onProgress(p);
    if (outcome_.honourCancel && cancelled_)
      throw baylark::ScanError::cancelled();
    if (outcome_.tree)
      return outcome_.tree;
    throw outcome_.error.value_or(baylark::ScanError::cannotRead(path, ENOENT));
  }
  void cancel() override { cancelled_ = true; }
  // The model's progress callback holds this job; kept after run() for late reports, it must be
  // let go at the end of a test or job and callback keep each other alive.
  void releaseCallback() {
    std::lock_guard lock(lock_);
    onProgress_ = nullptr;
  }
  bool cancelled() const { return cancelled_; }
  // A report that the walk's polling thread delivers late, after run() returned.
  void reportLate(const baylark::ScanProgress &progress) {
    baylark::OnProgress<baylark::ScanProgress> report;
    {
      std::lock_guard lock(lock_);
      report = onProgress_;
    }
    if (report)
      report(progress);
  }

  const std::string path;
  const std::vector<std::string> exclusions;

private:
  ScanOutcome outcome_;
  std::atomic<bool> cancelled_{false};
  std::mutex lock_;
  baylark::OnProgress<baylark::ScanProgress> onProgress_;
};

// The model's scanner factory in tests: each new job takes the next queued outcome (a
// "cannot read" failure when none is left). The jobs are kept for inspection.
class ScriptedScanners {
public:
  ScriptedScanners() = default;
  ScriptedScanners(const ScriptedScanners &) = delete;
  ScriptedScanners &operator=(const ScriptedScanners &) = delete;
  ~ScriptedScanners() {
    for (const auto &job : jobs)
      job->releaseCallback();
  }
  void push(ScanOutcome outcome) { outcomes_.push_back(std::move(outcome)); }
  baylark::ScanJobFactory factory() {
    return [this](const std::string &path, int, baylark::ExclusionReader exclusions) {
      ScanOutcome outcome;
      if (!outcomes_.empty()) {
        outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
      }
      // Read at once: what a test compares.
      auto job = std::make_shared<ScriptedScanJob>(
          path, exclusions ? exclusions() : std::vector<std::string>(), std::move(outcome));
      jobs.push_back(job);
      return job;
    };
  }
  std::vector<std::shared_ptr<ScriptedScanJob>> jobs;

private:
  std::deque<ScanOutcome> outcomes_;
};

} // namespace bltest
