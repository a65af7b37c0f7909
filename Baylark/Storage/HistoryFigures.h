#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Kit/Palette.h"
#include "Kit/Wording.h"
#include "OperationJournal.h"

namespace baylark {

// One row of History: one batch of the journal.
struct HistoryRow {
  enum class State { byTool, restored, restorable };
  std::string id;
  std::string summary;  // "%lld items · " and the batch's bytes
  std::string names;    // what it removed: "node_modules, .cache and 3 more"
  std::string commands; // the command lines joined by " · " on one line; empty without any
  std::string date;     // abbreviated date and short time
  State state = State::restorable;
  // "Removed by tool" ("Stopped when Baylark quit" for a tool the quit stopped), "Restored";
  // empty while restorable
  std::string stateText;
  std::string notRestored; // "%lld not restored yet" when an earlier restore brought some back
  bool restoring = false;  // queued or running: a spinner stands where Restore was
  bool showsRestore = false;
  bool operator==(const HistoryRow &) const = default;
};

// The rows, newest batch first by date (batches of one date: the one recorded last first).
// `restoring` holds the batches whose restore is queued or running.
std::vector<HistoryRow> historyRows(const std::vector<OperationJournal::Batch> &batches,
                                    const std::set<std::string> &restoring, const TextContext &text,
                                    const std::string &timeZone = {});
// The ids of the batches (as the journal lists them, oldest recorded first) in the rows' order.
std::vector<std::string> historyOrder(const std::vector<OperationJournal::Dated> &batches);
// The row of one batch; `restoring`: its restore is queued or running.
HistoryRow historyRow(const OperationJournal::Batch &batch, bool restoring, const TextContext &text,
                      const std::string &timeZone = {});

// A date with the abbreviated date style and the short time style of `locale` (a POSIX name such
// as "de_DE.UTF-8"; C and POSIX read as en_US): "Dec 15, 2026, 3:48 PM". `timeZone` is an Olson
// name; empty for the system's.
std::string abbreviatedDateTime(int64_t seconds, const std::string &locale,
                                const std::string &timeZone = {});

// The empty journal's screen.
struct HistoryEmptyState {
  std::string title;
  std::string symbol;
  std::string detail;
};
HistoryEmptyState historyEmptyState(const TextContext &text);

// The screen's heading, as every screen of the sidebar has one: its badge, title and line.
struct HistoryHeading {
  std::string title;
  std::string subtitle;
  std::string symbol;
  Rgb tint;
};
HistoryHeading historyHeading(const TextContext &text);

} // namespace baylark
