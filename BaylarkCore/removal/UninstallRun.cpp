#include "UninstallRun.h"

#include <algorithm>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

bool moved(const RemovalReport &report, const std::string &path) {
  return report.batch &&
         std::any_of(report.batch->items.begin(), report.batch->items.end(),
                     [&](const OperationJournal::Item &item) { return item.original == path; });
}

// Why nothing else may try the app, when the run refused it for that.
std::string refusalOf(const RemovalReport &report, const std::string &path) {
  for (const RemovalReport::Skipped &skipped : report.skipped)
    if (skipped.path == path)
      return skipped.reason;
  for (const OperationJournal::Failure &failure : report.moveFailures)
    if (failure.path == path &&
        (failure.changedSinceLook || failure.refusal == RemovalGuard::Refusal::exclusionsUnread))
      return failure.reason.empty() ? failure.message : failure.reason;
  return {};
}

// The app moved by the desktop's Trash: found again along the look's road and held, asked of the
// guard there, and named by the path the folder held has now. The desktop's Trash (Qt's) takes a
// path alone and acts on no descriptor: this is the one move of a user's file by its path, and the
// road is held up to it.
std::optional<std::string> recycleHeld(const RemovalStep &app, const RemovalGuard &guard,
                                       const DesktopRecycle &recycle) {
  if (!recycle || !app.road)
    return std::nullopt;
  auto reopened = app.road->reopen();
  if (!reopened)
    return std::nullopt;
  const ReopenedItem item = std::move(reopened).value();
  const auto realFolder = pathOfDescriptor(item.folder.get());
  if (!realFolder)
    return std::nullopt;
  const RemovalGuard::Place place =
      RemovalGuard::placeOf(std::string(paths::withoutTrailingSlashes(app.path)), *realFolder,
                            item.name, item.identity, isMountPointAt(item.folder.get(), item.name));
  if (guard.check(place))
    return std::nullopt;
  // The very place the guard was asked about.
  return recycle(place.resolved);
}

} // namespace

UninstallReport runUninstall(int64_t date, const std::vector<RemovalStep> &steps,
                             OperationJournal &journal, const RemovalGuard &guard,
                             const ToolRunner &tools, const CancelTest &cancelled,
                             const OnProgress<RemovalProgress> &progress,
                             const DesktopRecycle &recycle) {
  UninstallReport report;
  if (steps.empty())
    return report;
  const RemovalStep &app = steps.front();
  // The app goes first and a refusal of it stops the run, so no leftover goes without it.
  RemovalOptions appFirst;
  appFirst.stopIfFirstFails = true;
  report.removal = runRemoval(date, steps, journal, guard, tools, cancelled, progress, appFirst);
  report.appMoved = moved(report.removal, app.path);
  if (report.appMoved || cancelRequested(cancelled))
    return report;
  report.refusal = refusalOf(report.removal, app.path);
  if (!report.refusal.empty())
    return report;
  const auto trashed = recycleHeld(app, guard, recycle);
  if (!trashed)
    return report;
  // One batch that begins with the app the desktop moved, so Undo brings it back too.
  RemovalOptions rest;
  rest.alreadyTrashed = {{app.path, *trashed, app.bytes, std::nullopt}};
  report.removal = runRemoval(date, std::vector<RemovalStep>(steps.begin() + 1, steps.end()),
                              journal, guard, tools, cancelled, progress, rest);
  report.appMoved = moved(report.removal, app.path);
  report.byDesktop = true;
  return report;
}

} // namespace baylark
