#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AppScanner.h"
#include "Kit/Wording.h"
#include "Leftovers.h"

// Every rule of the Uninstall Apps screen as plain values: which apps it lists and in which
// order, each row's and panel's texts and states, the uninstall's planned leftovers and its
// confirmation. The screen's presenter feeds it the model's values and hands the results to QML.
namespace baylark {

// The model's leftovers table: an app's path to what it left behind; no entry until found.
using LeftoverTable = std::map<std::string, std::vector<Leftover>>;

// The order of the list.
enum class AppsSort { size, name, lastUsed };
std::string_view rawValue(AppsSort sort);
std::optional<AppsSort> appsSortFromRawValue(std::string_view raw);
// In case order.
const std::vector<AppsSort> &allAppsSorts();
// "Size", "Name", "Last Used".
std::string sortLabel(AppsSort sort, const TextContext &words);

// The screen's own state: it lives as long as the screen and is never stored.
struct AppsScreenState {
  std::string query;
  AppsSort sort = AppsSort::size;
  bool unusedOnly = false;
  std::optional<std::string> expanded; // the path of the one expanded app
  std::set<std::string> excluded;      // leftover paths switched off, in every panel
  std::set<std::string> included;      // paths listed for review that the user switched on
  std::optional<InstalledApp> confirming;
};

// An app is unused when its last use lies strictly more than this many seconds (180 days) back.
inline constexpr int64_t unusedAge = 15'552'000;

// The indices of the apps the user may remove, in the model's order.
std::vector<size_t> removableApps(const std::vector<InstalledApp> &apps);
// Without spaces and tabs at both ends (line breaks stay).
std::string trimmedQuery(const std::string &query);
// Whether the name or the identifier contains `lowerQuery` (already trimmed and lower-cased),
// letter case ignored and accents significant; an empty query lets every app pass.
bool matchesQuery(const InstalledApp &app, const std::string &lowerQuery);
// Last use unknown, or more than `unusedAge` seconds before `now`.
bool isUnused(const InstalledApp &app, double now);
// The size a row shows: the app's own, or, for an app whose program is gone, its panel's total
// (its entry and the leftovers switched on), known once the app's leftovers are.
std::optional<uint64_t> shownBytes(const InstalledApp &app, const LeftoverTable &leftovers,
                                   const AppsScreenState &state);
// The removable apps that pass the search and the unused filter, stably sorted: by the size
// their rows show (unknown as 0) largest first, by name in the file managers' order, or by last
// use oldest first with unknown before all.
std::vector<size_t> visibleApps(const std::vector<InstalledApp> &apps, const AppsScreenState &state,
                                double now, const LeftoverTable &leftovers = {});

// What the rows of every removable app show, added up (an unknown size as 0): the list's total,
// the sidebar's too.
uint64_t listedBytes(const std::vector<InstalledApp> &apps, const LeftoverTable &leftovers,
                     const AppsScreenState &state = {});
// "%lld apps · %@" over the removable apps, "%lld apps and %lld left behind · %@" while entries
// removed apps left behind are listed too: the total is what their rows show (shownBytes);
// nothing while it adds up to 0.
std::optional<std::string> countsText(const std::vector<InstalledApp> &apps,
                                      const LeftoverTable &leftovers, const AppsScreenState &state,
                                      const TextContext &words);
// The protected apps' sentence; nothing when there is none.
std::optional<std::string> footerText(const std::vector<InstalledApp> &apps,
                                      const TextContext &words);

// What stands where the list goes.
struct AppsContent {
  enum class Kind { loading, unavailable, list } kind = Kind::loading;
  std::string title;       // of the unavailable view
  std::string description; // of the unavailable view; may be empty
  bool operator==(const AppsContent &) const = default;
};
// The spinner until a load has ended, then the unavailable view when no row is visible: "No app
// found" with why the list is short when no app may be removed at all.
AppsContent appsContent(const std::vector<InstalledApp> &apps, size_t visibleCount, bool loadEnded,
                        bool unusedOnly, const TextContext &words);

// The row's name: the app's name, or its file name (without extension) when another listed app
// has the same name and the file name tells them apart.
std::string displayName(const InstalledApp &app, const std::vector<InstalledApp> &apps);
// "Last use unknown" or "Last used " and how long ago; for an app whose program is gone, that
// only its entry is left.
std::string lastUseText(const InstalledApp &app, double now, const TextContext &words);
// For an app whose program is gone, what its panel lists: still looking, only its entry, or its
// entry and the leftovers found (not those listed for review).
std::string removedText(const InstalledApp &app, const LeftoverTable &leftovers,
                        const TextContext &words);
// The size, or empty while unknown.
std::string sizeText(const InstalledApp &app, const TextContext &words);
// "name, size, last use" (the stored name; the size empty while unknown).
std::string accessibleLabel(const InstalledApp &app, double now, const TextContext &words);
std::string accessibleHint(bool expanded, const TextContext &words);

// One row of the list.
struct AppRow {
  std::string path;
  std::string name; // the display name
  std::string version;
  bool appStore = false; // never on Linux, where the store's apps are the system's to remove
  bool running = false;
  std::string lastUse;
  std::string size; // empty while unknown: a spinner stands there
  bool sizeKnown = false;
  bool expanded = false;
  std::string accessibleLabel;
  std::string accessibleHint;
  bool leftBehind = false; // the program is gone: only its entry and leftovers are left
  bool operator==(const AppRow &) const = default;
};
// The rows of `visible` (indices into `apps`), in that order. `isRunning` is asked once per app
// with an identifier. The row of an app whose program is gone shows its panel's total and says
// what its panel lists.
std::vector<AppRow> appRows(const std::vector<InstalledApp> &apps,
                            const std::vector<size_t> &visible, const AppsScreenState &state,
                            const std::function<bool(const InstalledApp &)> &isRunning, double now,
                            const TextContext &words, const LeftoverTable &leftovers = {});

// What the expanded panel shows.
enum class PanelState { looking, anotherCopy, empty, list };
PanelState panelState(const InstalledApp &app, const LeftoverTable &leftovers, bool anotherCopy);
// "Looking for what %@ left behind…".
std::string lookingText(const InstalledApp &app, const TextContext &words);
std::string anotherCopyText(const TextContext &words);
// Said only when the search found nothing at all.
std::string nothingLeftText(const InstalledApp &app, const TextContext &words);
// The panel's button: "Uninstall", or "Remove" for what a removed app left behind.
std::string uninstallLabel(const InstalledApp &app, const TextContext &words);

// A leftover is switched on when it needs no administrator and was not switched off; one listed
// for review only once the user switched it on (`included`).
bool isSwitchedOn(const Leftover &leftover, const std::set<std::string> &excluded,
                  const std::set<std::string> &included = {});
// The leftovers an uninstall moves: the model's entry for the app, switched on, in its order.
std::vector<Leftover> plannedLeftovers(const InstalledApp &app, const LeftoverTable &leftovers,
                                       const std::set<std::string> &excluded,
                                       const std::set<std::string> &included = {});
// The plan's total with unknown sizes as 0, each item once: what the uninstall asks to move (the
// removal's guard answers at the act, not here: the screen reads no file).
uint64_t plannedBytes(const InstalledApp &app, const std::vector<Leftover> &planned);
// "%@ in total".
std::string totalText(uint64_t bytes, const TextContext &words);
// Above a list with entries listed for review: their names were not matched, being too generic,
// and the user switches on those that are the app's. Empty without such entries.
std::string reviewNote(const InstalledApp &app, const std::vector<Leftover> &leftovers,
                       const TextContext &words);

// One row of the panel's list.
struct LeftoverRow {
  std::string path;
  std::string kind;      // the kind's display name
  std::string shownPath; // the home as "~"
  std::string size;      // empty when it could not be measured
  bool checked = false;
  bool enabled = true; // an administrator's item cannot be switched on
  bool review = false; // named only like a generic name: not matched, off until switched on
  bool operator==(const LeftoverRow &) const = default;
};
std::vector<LeftoverRow> leftoverRows(const std::vector<Leftover> &leftovers,
                                      const std::set<std::string> &excluded,
                                      const std::string &home, const TextContext &words,
                                      const std::set<std::string> &included = {});

// The confirmation before an uninstall (of what a removed app left behind, for an app whose
// program is gone).
struct UninstallConfirmation {
  std::string title;        // "Uninstall %@?"
  std::string confirmLabel; // "Quit and Move to Trash" while it runs, else "Move to Trash"
  std::string message;
  bool operator==(const UninstallConfirmation &) const = default;
};
// `running` is asked only for an app with an identifier.
UninstallConfirmation confirmation(const InstalledApp &app, size_t plannedCount, bool running,
                                   const TextContext &words);

} // namespace baylark
