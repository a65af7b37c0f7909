#pragma once
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Executor.h"
#include "GhostSpace.h"
#include "Kit/Wording.h"
#include "platform/RunningApplications.h"

namespace baylark {

class AppModel;

// The ghost-space card: what it shows of the model's report, and its actions.
namespace GhostCard {

static constexpr int64_t shownFrom = 500'000'000;
static constexpr int maximumRows = 5;
static constexpr int64_t minimumFileBytes = 10'000'000;
static constexpr int quitPolls = 60;
static constexpr double pollInterval = 0.1;
static constexpr double simulatorTimeout = 60;

enum class Kind { simulator, system, commandLine, application };

bool isShown(const std::optional<GhostReport> &report);
bool isSimulatorHolder(const GhostHolder &holder);
// Simulator before system before command line; every other holder is an application.
Kind kind(const GhostHolder &holder);
// The report's groups without the application's own (`ownIds`, lower-cased), at most five, in the
// report's order.
std::vector<GhostGroup> rows(const GhostReport &report, const std::set<std::string> &ownIds);

// "<total> held by deleted files" (0 for a negative total).
std::string headerTitle(const GhostReport &report, const TextContext &text);
std::string headerDetail(const TextContext &text);
// "1 deleted file", "3 deleted files".
std::string filesText(const GhostGroup &group, const TextContext &text);
std::string sizeText(const GhostGroup &group, const TextContext &text);
// The row's button or note: "Quit <name>", "Quitting…", "Shut Down Simulators", "Freed by the
// system", "Released when it stops".
std::string actionText(const GhostGroup &group, bool quitting, const TextContext &text);
// The note's tooltip; empty for the kinds with a button.
std::string actionTooltip(Kind kind, const TextContext &text);

// Which running processes are the holder's application: those launched from its desktop entry
// or with its id, and those whose program lies in its own folder (`appFolder`, empty when its
// program sits in a shared folder). Never its pid, which may belong to another process by now.
AppProcessMatch processMatch(const GhostHolder &holder, const std::string &appFolder);

// The toast at the end of a quit.
std::string quitToast(const std::string &name, bool stillRunning, std::optional<uint64_t> before,
                      std::optional<uint64_t> after, const TextContext &text);

} // namespace GhostCard

// The card's actions on the model, through the model's services (its executor, running
// applications, program folders, volumes, tool runner, storage sample and haptic tap): every one
// starts on the main thread and changes only the model's ghost report, quitting holders and
// toast.
class GhostCardActions {
public:
  explicit GhostCardActions(AppModel &model);

  // The model collects a report off the main thread and stores it, also when it is empty.
  void refresh();
  // Quits the group's application politely and reports what came back.
  void quit(const GhostGroup &group);
  void shutDownSimulators();

  // What the actions use of the model's services.
  struct Services;

private:
  QPointer<AppModel> model_;
  std::shared_ptr<const Services> env_;
};

} // namespace baylark
