/*
 * Answers whether an app runs from a cached set of paths, and takes a new look at the processes
 * only when that set cannot serve the question.
 */
#include "RunningSnapshot.h"

namespace baylark {

RunningSnapshot::RunningSnapshot(std::shared_ptr<const RunningApplications> running, Clock clock)
    : running_(std::move(running)), clock_(std::move(clock)) {}

bool RunningSnapshot::isRunning(const InstalledApp &app, const std::vector<InstalledApp> &apps) {
  if (!app.bundleIdentifier || !running_)
    return false;
  const double now = clock_();
  // A look taken at 10.0 still serves at 11.0 but not at 11.5; a clock that went backwards also
  // forces a new look.
  if (!fresh_ || now - takenAt_ > maxAge || now < takenAt_ || !asked_.count(app.url))
    look(app, apps);
  return runningPaths_.count(app.url) > 0;
}

void RunningSnapshot::look(const InstalledApp &app, const std::vector<InstalledApp> &apps) {
  std::vector<AppProcessMatch> matches;
  std::vector<const InstalledApp *> asked;
  asked_.clear();
  const auto ask = [&](const InstalledApp &one) {
    if (one.bundleIdentifier && asked_.insert(one.url).second) {
      matches.push_back(AppScanner::processMatch(one));
      asked.push_back(&one);
    }
  };
  // The app in question goes in even if protected or unlisted; otherwise asked_ would lack it and
  // each question about it would look again.
  ask(app);
  for (const InstalledApp &listed : apps)
    if (!listed.isProtected)
      ask(listed);
  const std::vector<bool> answers = running_->running(matches);
  runningPaths_.clear();
  // Answers pair with apps by position, so matches and asked must grow together.
  for (size_t i = 0; i < asked.size() && i < answers.size(); ++i)
    if (answers[i])
      runningPaths_.insert(asked[i]->url);
  takenAt_ = clock_();
  fresh_ = true;
  ++looks_;
}

} // namespace baylark
