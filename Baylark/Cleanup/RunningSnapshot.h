#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppScanner.h"
#include "platform/RunningApplications.h"

namespace baylark {

// Which of the listed apps run, from one look at the processes that serves a whole rebuild of
// the screen. It looks again when its answer is more than a second old or when it is asked
// about an app it did not look for. Main thread only.
class RunningSnapshot {
public:
  using Clock = std::function<double()>; // seconds
  static constexpr double maxAge = 1.0;

  RunningSnapshot(std::shared_ptr<const RunningApplications> running, Clock clock);

  // Whether the app has a running process; an app without an identifier is never asked about
  // and never runs. `apps` are the apps the next questions will be about: all of them are looked
  // for at once.
  bool isRunning(const InstalledApp &app, const std::vector<InstalledApp> &apps);
  // The next question looks again, whatever the answer's age.
  void invalidate() { fresh_ = false; }
  // How many looks at the processes were taken.
  int looks() const { return looks_; }

private:
  void look(const InstalledApp &app, const std::vector<InstalledApp> &apps);

  std::shared_ptr<const RunningApplications> running_;
  Clock clock_;
  std::set<std::string> asked_; // the apps (paths) of the last look
  std::set<std::string> runningPaths_;
  double takenAt_ = 0;
  bool fresh_ = false;
  int looks_ = 0;
};

} // namespace baylark
