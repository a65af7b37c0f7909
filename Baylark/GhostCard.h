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
#include "HomeText.h"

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

// The toast at the end of a quit.
std::string quitToast(const std::string &name, bool stillRunning, std::optional<uint64_t> before,
                      std::optional<uint64_t> after, const TextContext &text);

} // namespace GhostCard

// One running instance of an application, told apart from a later process that reuses its pid
// by its start time.
struct RunningInstance {
  int32_t pid = 0;
  uint64_t startTime = 0; // clock ticks since boot
  bool operator==(const RunningInstance &) const = default;
};

// The running-application service the card's Quit uses: found afresh by desktop-file id among
// this user's processes; asked politely to end; never forced.
class AppQuitter {
public:
  virtual ~AppQuitter() = default;
  virtual std::vector<RunningInstance> find(const std::string &desktopId) const = 0;
  virtual void terminate(const RunningInstance &app) = 0;
  // Ended, or its pid now belongs to another process.
  virtual bool isTerminated(const RunningInstance &app) const = 0;
};

// The card's services: fakes in tests.
struct GhostCardEnv {
  std::shared_ptr<Executor> executor;
  // A fresh report; blocking, run off the main thread.
  std::function<GhostReport()> collect;
  std::shared_ptr<AppQuitter> running;
  // Free bytes (statfs) of the startup volume; nothing when unreadable. Main thread.
  std::function<std::optional<uint64_t>()> freeBytes;
  // A free-space sample of the storage monitor. Main thread.
  std::function<void()> sample;
  // Shuts the simulators down: the exit status, nothing when the tool could not run or timed
  // out. Blocking, run off the main thread.
  std::function<std::optional<int>()> shutDownSimulators;
  // The level-change feedback after a quit.
  std::function<void()> levelChange;
  TextContext text;
};

// The card's actions on the model: every one starts on the main thread and writes only the
// model's ghostReport, quittingHolders and toast.
class GhostCardActions {
public:
  GhostCardActions(AppModel &model, GhostCardEnv env);

  // Collects a report off the main thread and stores it, also when it is empty.
  void refresh();
  // Quits the group's application politely and reports what came back.
  void quit(const GhostGroup &group);
  void shutDownSimulators();

private:
  QPointer<AppModel> model_;
  std::shared_ptr<const GhostCardEnv> env_;
};

} // namespace baylark
