/*
 * Decides what the card on deleted but still open files shows, and carries out its two actions.
 * The GhostCard functions sort each holder into a kind and derive rows and texts from it.
 * GhostCardActions looks up running apps or shuts simulators down in a job, then reports back
 * through the model. A quit keeps its state in a shared QuitState that travels from the look-up
 * through the polls to finishQuit, so it does not depend on the card staying alive.
 */
#include "GhostCard.h"

#include <algorithm>

#include "AppModel.h"
#include "AppScanner.h"
#include "BuiltInActions.h"
#include "Text.h"

namespace baylark {
namespace GhostCard {

bool isShown(const std::optional<GhostReport> &report) {
  // The limit is inclusive, and a missing report shows no card.
  return report && report->totalBytes >= shownFrom;
}

bool isSimulatorHolder(const GhostHolder &holder) {
  return holder.executablePath.find("/CoreSimulator/") != std::string::npos ||
         holder.executablePath.find("/Developer/Platforms/") != std::string::npos;
}

// The order of the tests decides. A simulator holder is recognised before the system flag is
// looked at, and a system holder without a bundle identifier is still system, because an empty
// optional differs from the Safari identifier. Safari goes on to application.
Kind kind(const GhostHolder &holder) {
  if (isSimulatorHolder(holder))
    return Kind::simulator;
  if (holder.isSystem && holder.bundleIdentifier != "com.apple.Safari")
    return Kind::system;
  if (!holder.bundleIdentifier)
    return Kind::commandLine;
  return Kind::application;
}

std::vector<GhostGroup> rows(const GhostReport &report, const std::set<std::string> &ownIds) {
  std::vector<GhostGroup> shown;
  for (const GhostGroup &group : report.groups) {
    // Counts the rows already shown, so groups skipped below do not use up a place.
    if (static_cast<int>(shown.size()) == maximumRows)
      break;
    // Our own identifiers are kept lower-cased.
    if (ownIds.count(text::lowercased(group.holder.bundleIdentifier.value_or(""))))
      continue;
    shown.push_back(group);
  }
  return shown;
}

namespace {
// A plain cast would turn -1 into 18446744073709551615 bytes.
uint64_t nonNegative(int64_t bytes) { return bytes < 0 ? 0 : static_cast<uint64_t>(bytes); }
} // namespace

std::string headerTitle(const GhostReport &report, const TextContext &text) {
  return text.format("%@ held by deleted files", {text.bytes(nonNegative(report.totalBytes))});
}

std::string headerDetail(const TextContext &text) {
  return text.text("These files are already deleted, but an app still has them open. The space "
                   "comes back when the app closes them.");
}

std::string filesText(const GhostGroup &group, const TextContext &text) {
  if (group.files.size() == 1)
    return text.text("1 deleted file");
  return text.format("%lld deleted files", {std::to_string(group.files.size())});
}

std::string sizeText(const GhostGroup &group, const TextContext &text) {
  return text.bytes(nonNegative(group.totalBytes));
}

std::string actionText(const GhostGroup &group, bool quitting, const TextContext &text) {
  // The first three kinds return from the switch, so the quitting flag changes the text of an
  // application alone.
  switch (kind(group.holder)) {
  case Kind::simulator:
    return text.text("Shut Down Simulators");
  case Kind::system:
    return text.text("Freed by the system");
  case Kind::commandLine:
    return text.text("Released when it stops");
  case Kind::application:
    break;
  }
  if (quitting)
    return text.text("Quitting…");
  return text.format("Quit %@", {group.holder.displayName()});
}

std::string actionTooltip(Kind kind, const TextContext &text) {
  switch (kind) {
  case Kind::system:
    return text.text("A system process holds these files. The system releases them on its own, "
                     "or after a restart.");
  case Kind::commandLine:
    return text.text("A command-line process holds these files. The space comes back when it "
                     "finishes.");
  default:
    return {};
  }
}

AppProcessMatch processMatch(const GhostHolder &holder, const std::string &appFolder) {
  InstalledApp app;
  app.desktopEntry = holder.appPath.value_or("");
  // The folder is preferred as the app's url; when it is unknown, the desktop entry stands in for
  // it.
  app.url = appFolder.empty() ? app.desktopEntry : appFolder;
  app.bundleIdentifier = holder.bundleIdentifier;
  return AppScanner::processMatch(app);
}

std::string quitToast(const std::string &name, bool stillRunning, std::optional<uint64_t> before,
                      std::optional<uint64_t> after, const TextContext &text) {
  if (stillRunning)
    return text.format("%@ is still open. Save your work and quit it to get the space back.",
                       {name});
  // The strict comparison keeps the unsigned subtraction from wrapping. 10 GB before and 12 GB
  // after reads as 2 GB back; an equal, smaller or unreadable figure leaves the amount out. The
  // figures cover the whole volume, so other programs' writes count in the difference too.
  if (before && after && *after > *before)
    return text.format("%@ quit · %@ back", {name, text.bytes(*after - *before)});
  return text.format("%@ quit", {name});
}

} // namespace GhostCard

// What the actions use of the model's services, taken when the card is made.
struct GhostCardActions::Services {
  Executor *executor; // outlives every job: the application's, held by pointer only
  std::shared_ptr<const RunningApplications> running;
  std::function<std::string(const std::string &desktopEntry)> appFolder;
  std::shared_ptr<const VolumeSource> volumes;
  std::function<void()> sample;
  std::function<void()> levelChange;
  // Takes its type from ModelEnv, so the copy follows any change of the signature there.
  decltype(ModelEnv::runAction) runAction;
  TextContext text;

  // Free bytes (statfs) of the startup volume; nothing when unreadable. Main thread.
  std::optional<uint64_t> freeBytes() const {
    if (const auto volume = volumes->volumeAt(volumes->startupVolumePath()))
      return volume->freeStatfs;
    return std::nullopt;
  }
  // Shuts the simulators down: the exit status, nothing when the tool could not run or timed
  // out. Blocking, run off the main thread.
  std::optional<int> shutDownSimulators() const {
    ActionPlan plan;
    plan.actionID = "simctl.shutdown";
    plan.executable = "/usr/bin/xcrun";
    plan.arguments = {"simctl", "shutdown", "all"};
    plan.fallback = ActionPlan::Fallback::none;
    plan.summary = LocalizedText::english("Shuts down all simulators.");
    const auto outcome = runAction(plan, GhostCard::simulatorTimeout, nullptr, nullptr);
    // No outcome and a nonzero status stay distinct in the result, though the caller reports both
    // as a failure.
    if (!outcome)
      return std::nullopt;
    return outcome->status;
  }
};

namespace {

using Services = GhostCardActions::Services;

// One Quit in progress: what was asked to end and what it looked like before.
struct QuitState {
  QPointer<AppModel> model;
  std::shared_ptr<const Services> env;
  int32_t pid = 0;
  std::string name;
  std::vector<std::shared_ptr<AppInstance>> apps;
  std::optional<uint64_t> freeBefore;
  // Counts the waits between checks and is compared with quitPolls.
  int waits = 0;
};

bool allTerminated(const QuitState &quit) {
  // all_of is true for an empty list, so no apps would count as ended; quit returns before polling
  // when none were found.
  return std::all_of(quit.apps.begin(), quit.apps.end(),
                     [](const std::shared_ptr<AppInstance> &app) { return app->isTerminated(); });
}

void startRefresh(AppModel *model) {
  if (model)
    model->refreshGhostReport();
}

void finishQuit(const std::shared_ptr<QuitState> &quit) {
  const std::optional<uint64_t> freeAfter = quit->env->freeBytes();
  // Asked again instead of passed in, because polling ends either way: by the apps ending or by
  // the limit. An app that ends just after the last poll still counts as closed.
  const bool stillRunning = !allTerminated(*quit);
  // The model is held weakly and checked at each use, since it can go away during the waits.
  if (quit->model)
    quit->model->showToast(
        QString::fromStdString(GhostCard::quitToast(quit->name, stillRunning, quit->freeBefore,
                                                    freeAfter, quit->env->text)),
        stillRunning ? ToastSeverity::partial : ToastSeverity::success);
  if (!stillRunning && quit->env->levelChange)
    quit->env->levelChange();
  startRefresh(quit->model);
  if (quit->env->sample)
    quit->env->sample();
  // The pid stays marked until the toast is shown and the refresh is asked for; until then quit
  // turns down another request for it.
  if (quit->model)
    quit->model->endQuitting(quit->pid);
}

void pollQuit(const std::shared_ptr<QuitState> &quit) {
  // Checked before waiting, so apps that end at once need no wait. A limit of 3 would allow three
  // intervals and four checks.
  if (quit->waits == GhostCard::quitPolls || allTerminated(*quit)) {
    finishQuit(quit);
    return;
  }
  ++quit->waits;
  // The posted call holds the shared state, which keeps it alive between polls and lets it go
  // after the last one.
  quit->env->executor->postAfter(GhostCard::pollInterval, [quit] { pollQuit(quit); });
}

} // namespace

GhostCardActions::GhostCardActions(AppModel &model) : model_(&model) {
  const ModelEnv &services = model.env();
  // Copied out of the model's environment and shared with the jobs, so the services are still
  // there when the card or the model is gone.
  env_ = std::make_shared<const Services>(
      Services{services.executor.get(), services.runningApps, services.appFolder, services.volumes,
               services.desktop.takeStorageSample, services.performHaptic, services.runAction,
               model.textContext()});
}

void GhostCardActions::refresh() { startRefresh(model_); }

void GhostCardActions::quit(const GhostGroup &group) {
  const GhostHolder &holder = group.holder;
  // Other kinds have no quit action, and a pid already being quit is not started twice.
  if (!model_ || GhostCard::kind(holder) != GhostCard::Kind::application ||
      model_->quittingHolders().count(holder.pid))
    return;
  auto quit = std::make_shared<QuitState>();
  quit->model = model_;
  quit->env = env_;
  quit->pid = holder.pid;
  quit->name = holder.displayName();
  // Looked up afresh: the report's pid may have ended or been given to another process since.
  env_->executor->run(
      TaskPriority::userInitiated,
      [env = env_, holder](const CancelToken &) {
        // The folder look-up is optional: without the function or an app path, the match rests on
        // the holder's own data.
        const std::string folder =
            env->appFolder && holder.appPath ? env->appFolder(*holder.appPath) : std::string();
        return env->running->instances(GhostCard::processMatch(holder, folder));
      },
      [quit](std::vector<std::shared_ptr<AppInstance>> apps) {
        AppModel *model = quit->model;
        // A second click while the first look-up ran finds the first quit under way.
        if (!model || model->quittingHolders().count(quit->pid))
          return;
        // Nothing matches any more, so the row is out of date: the report is fetched again and no
        // toast is shown.
        if (apps.empty()) {
          startRefresh(quit->model);
          return;
        }
        // Marked before pollQuit, which may finish at once and call endQuitting; marking
        // afterwards would leave the pid marked for good.
        model->beginQuitting(quit->pid);
        // Read before the apps are told to end, so the space they release falls into the
        // difference.
        quit->freeBefore = quit->env->freeBytes();
        quit->apps = std::move(apps);
        // The match is by app and not by pid, so each instance found is ended.
        for (const auto &app : quit->apps)
          app->terminate();
        pollQuit(quit);
      });
}

void GhostCardActions::shutDownSimulators() {
  // Copies are captured instead of this, so the job may outlast the card.
  const QPointer<AppModel> model = model_;
  const auto env = env_;
  env_->executor->run(
      TaskPriority::userInitiated, [env](const CancelToken &) { return env->shutDownSimulators(); },
      [model, env](std::optional<int> status) {
        if (model) {
          const bool done = status && *status == 0;
          model->showToast(
              QString::fromStdString(env->text.text(
                  done ? "Simulators shut down" : "The simulators couldn’t be shut down.")),
              done ? ToastSeverity::success : ToastSeverity::failure);
        }
        // Refreshed after a failure as well as a success; startRefresh does nothing once the model
        // is gone.
        startRefresh(model);
      });
}

} // namespace baylark
