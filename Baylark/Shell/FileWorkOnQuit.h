#pragma once
#include <QString>

namespace baylark {
class AppModel;
}

namespace baylark::shell {

// How long a quit waits for the model's file work: first for it to end as it would have, then,
// once stopped, for the move under way and the journal's save.
struct QuitLimits {
  int finishMs = 20000;
  int stopMs = 5000;
};

// Runs after the event loop has ended: hides the windows, stops a wake under way and lets the
// removal, restore or uninstall under way end with its journal saved, so History never loses a
// moved item. True when nothing is left running; false when even the stopped work did not end in
// time.
bool letFileWorkEnd(AppModel &model, QuitLimits limits = {});

// Runs last, after letFileWorkEnd and its message: the model's scan and tasks are cancelled and
// the executor's workers stopped and joined, so no thread of the application outlives main.
void stopBackgroundWork(AppModel &model);

// The session's end (SIGTERM at logout, SIGHUP, SIGINT from a terminal) quits the event loop
// as Quit does, so that letFileWorkEnd runs; a second such signal ends the process at once.
// Call once, after the application object exists.
void quitOnTerminationSignals();

// What the user is told when letFileWorkEnd gave up.
QString unfinishedFileWorkMessage();
// What the user is told after letFileWorkEnd (`ended`: what it returned), worded for what was
// under way: each project whose wake the quit stopped (with what to run in its folder), then a
// tool the quit stopped (its command is in History), a tool that had to be left running, or the
// Trash batch's items. Empty when there is nothing to tell.
QString quitMessage(const AppModel &model, bool ended);

} // namespace baylark::shell
