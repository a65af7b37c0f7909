#pragma once
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloneDedupe.h"
#include "LongJob.h"
#include "Uptime.h"

namespace baylark {
class ScanTree;
}

namespace baylark::CloneDedupe {

struct Candidate {
  std::string path; // absolute
  std::optional<uint64_t> sizeHint;
};

// Skip counts and hashing totals of one run, shared by its threads.
class Counters {
public:
  void addSkipped(SkipReason reason, int64_t n);
  void setExamined(int64_t examined);
  void addHashed(uint64_t bytes);

  struct Snapshot {
    std::map<SkipReason, int64_t> skipped;
    int64_t hashed = 0;
    uint64_t bytes = 0;
    int64_t examined = 0;
  };
  Snapshot snapshot() const;

private:
  mutable std::mutex lock_;
  std::map<SkipReason, int64_t> skipped_;
  int64_t hashed_ = 0;
  uint64_t bytes_ = 0;
  int64_t examined_ = 0;
};

// The run's progress and its throttled reports: a phase change reports at once, other changes
// only when more than 100 ms passed since the last report. The callback runs outside the
// state's lock, with a copy, and one report at a time: workers whose changes report take turns
// (a callback that keeps state of its own needs no lock of its own); the others never wait for
// a report.
class ProgressSink {
public:
  explicit ProgressSink(OnProgress<Progress> callback = {},
                        std::function<uint64_t()> clock = uptimeNanoseconds);
  void enter(const std::function<void(Progress &)> &change);
  void advance(const std::function<void(Progress &)> &change);
  Progress current() const;

private:
  void apply(const std::function<void(Progress &)> &change, bool always);

  mutable std::mutex lock_;
  std::mutex reportLock_; // held across a report; lock_ is taken inside it, or alone
  Progress progress_;
  uint64_t last_ = 0;
  OnProgress<Progress> callback_;
  std::function<uint64_t()> clock_;
};

inline constexpr uint64_t progressInterval = 100000000; // ns

// Runs work on a thread of its own and hands back its value; the caller waits for it.
template <typename Work> auto runDetached(Work work) {
  return std::async(std::launch::async, std::move(work)).get();
}

// The path rules. Paths are absolute; names compare exactly unless a rule lowercases them.
std::optional<SkipReason> locationSkipReason(const std::string &path,
                                             const std::vector<std::string> &excluding);
std::optional<SkipReason> componentSkipReason(const std::string &name, const std::string &parent,
                                              const std::string &grandparent);
std::optional<SkipReason> pathSkipReason(const std::string &path,
                                         const std::vector<std::string> &excluding);
// The component rules of pathSkipReason alone, component by component from the first; without a
// reason, `last` and `beforeLast` get the last two names (empty where there are fewer), which
// are the parent and grandparent of a name below `path`.
std::optional<SkipReason> componentsSkipReason(const std::string &path, std::string *last = nullptr,
                                               std::string *beforeLast = nullptr);

// Candidates below `node` of a finished scan, in the order found; folders a rule keeps out count
// once in `counters`.
std::vector<Candidate> collectCandidates(const ScanTree &tree, int node, uint64_t minimumBytes,
                                         const std::vector<std::string> &excluding,
                                         Counters &counters);

} // namespace baylark::CloneDedupe
