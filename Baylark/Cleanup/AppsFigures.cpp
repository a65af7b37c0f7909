/*
 * Turns the installed apps, the leftovers table and the screen's state into order, sums and texts,
 * and keeps no state between calls. The list, its totals and the footer all start from
 * removableApps, which leaves protected apps out of the first two and lets the footer count them.
 * The sizes in rows, sorting and totals come from shownBytes, so they agree; for an app whose
 * program is gone it adds up what isSwitchedOn lets through. visibleApps returns indices, so
 * appRows must be given the same, unchanged apps vector.
 */
#include "AppsFigures.h"

#include <algorithm>

#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"
#include "Text.h"

namespace baylark {

namespace {

struct SortName {
  AppsSort sort;
  std::string_view raw;
  const char *label;
};
// A new AppsSort case needs a row here, an entry in allAppsSorts and a branch in the switch of
// visibleApps.
constexpr SortName sortNames[] = {{AppsSort::size, "size", "Size"},
                                  {AppsSort::name, "name", "Name"},
                                  {AppsSort::lastUsed, "lastUsed", "Last Used"}};

// The search result is dereferenced directly, so each AppsSort value must have its row in
// sortNames.
const SortName &nameOf(AppsSort sort) {
  return *std::find_if(std::begin(sortNames), std::end(sortNames),
                       [&](const SortName &name) { return name.sort == sort; });
}

// Only the text is lower-cased here; a query that still holds a capital letter would find nothing.
bool contains(const std::string &text, const std::string &lowerQuery) {
  return text::lowercased(text).find(lowerQuery) != std::string::npos;
}

// Never used counts as the distant past.
double lastUseOrDistantPast(const InstalledApp &app) {
  return app.lastUsed ? static_cast<double>(*app.lastUsed) : -1e300;
}

} // namespace

std::string_view rawValue(AppsSort sort) { return nameOf(sort).raw; }

// The match is exact: "lastUsed" gives its case, while "LastUsed" or an empty string gives
// nothing.
std::optional<AppsSort> appsSortFromRawValue(std::string_view raw) {
  for (const SortName &name : sortNames)
    if (name.raw == raw)
      return name.sort;
  return std::nullopt;
}

const std::vector<AppsSort> &allAppsSorts() {
  static const std::vector<AppsSort> sorts{AppsSort::size, AppsSort::name, AppsSort::lastUsed};
  return sorts;
}

std::string sortLabel(AppsSort sort, const TextContext &words) {
  return words.text(nameOf(sort).label);
}

// Returns positions rather than copies, so the result holds only as long as `apps` is neither
// reordered nor resized.
std::vector<size_t> removableApps(const std::vector<InstalledApp> &apps) {
  std::vector<size_t> removable;
  for (size_t i = 0; i < apps.size(); ++i)
    if (!apps[i].isProtected)
      removable.push_back(i);
  return removable;
}

std::string trimmedQuery(const std::string &query) {
  const size_t begin = query.find_first_not_of(" \t");
  // A blank query has to leave here, because substr throws when its start is npos.
  if (begin == std::string::npos)
    return {};
  // For two spaces, "fire fox" and a tab, begin is 2 and the last kept character is at 9, so 9 - 2
  // + 1 = 8 characters remain, the inner space included.
  return query.substr(begin, query.find_last_not_of(" \t") - begin + 1);
}

// A missing identifier is searched as an empty string, which cannot match because an empty query
// has already passed by then.
bool matchesQuery(const InstalledApp &app, const std::string &lowerQuery) {
  return lowerQuery.empty() || contains(app.name, lowerQuery) ||
         contains(app.bundleIdentifier.value_or(""), lowerQuery);
}

bool isUnused(const InstalledApp &app, double now) {
  // With now at 20,000,000 a last use at 4,448,000 gives exactly -15,552,000 and is not unused;
  // one second earlier is. An unknown last use gives about -1e300 and so always counts as unused.
  return lastUseOrDistantPast(app) - now < -static_cast<double>(unusedAge);
}

std::optional<uint64_t> shownBytes(const InstalledApp &app, const LeftoverTable &leftovers,
                                   const AppsScreenState &state) {
  if (!app.programMissing)
    return app.bytes;
  // Both the entry's own size and the search result are needed; until then the size is unknown
  // rather than a partial sum. Once they are there, the figure follows the switches in the panel.
  if (!app.bytes || !leftovers.count(app.url))
    return std::nullopt;
  return plannedBytes(app, plannedLeftovers(app, leftovers, state.excluded, state.included));
}

std::vector<size_t> visibleApps(const std::vector<InstalledApp> &apps, const AppsScreenState &state,
                                double now, const LeftoverTable &leftovers) {
  // Trimmed and lower-cased once for the whole list, as matchesQuery expects it.
  const std::string query = text::lowercased(trimmedQuery(state.query));
  std::vector<size_t> visible;
  for (const size_t i : removableApps(apps))
    if (matchesQuery(apps[i], query) && (!state.unusedOnly || isUnused(apps[i], now)))
      visible.push_back(i);
  switch (state.sort) {
  case AppsSort::size: {
    // Each app's figure once, not at every comparison.
    std::map<size_t, uint64_t> bytes;
    for (const size_t i : visible)
      bytes[i] = shownBytes(apps[i], leftovers, state).value_or(0);
    // Stable, so apps of equal size keep the model's order and rows do not jump between refreshes.
    // Each index in `visible` has its figure in the map by now.
    std::stable_sort(visible.begin(), visible.end(),
                     [&](size_t a, size_t b) { return bytes[a] > bytes[b]; });
    break;
  }
  case AppsSort::name:
    std::stable_sort(visible.begin(), visible.end(), [&](size_t a, size_t b) {
      return text::localizedStandardCompare(apps[a].name, apps[b].name) < 0;
    });
    break;
  case AppsSort::lastUsed:
    // Unknown last uses all map to the same value, so they stand first and keep the model's order
    // among themselves.
    std::stable_sort(visible.begin(), visible.end(), [&](size_t a, size_t b) {
      return lastUseOrDistantPast(apps[a]) < lastUseOrDistantPast(apps[b]);
    });
    break;
  }
  return visible;
}

// Search text, unused filter and sort order play no part here; from `state` only the excluded and
// included sets change the sum.
uint64_t listedBytes(const std::vector<InstalledApp> &apps, const LeftoverTable &leftovers,
                     const AppsScreenState &state) {
  uint64_t total = 0;
  for (const size_t i : removableApps(apps))
    total += shownBytes(apps[i], leftovers, state).value_or(0);
  return total;
}

std::optional<std::string> countsText(const std::vector<InstalledApp> &apps,
                                      const LeftoverTable &leftovers, const AppsScreenState &state,
                                      const TextContext &words) {
  // Every row the list can show is counted, the entries removed apps left behind apart from the
  // apps, and the total is the sum of the rows' own figures.
  size_t count = 0;
  size_t leftBehind = 0;
  // A removable app adds to exactly one of the two counters, so together they equal the number of
  // removable apps.
  for (const size_t i : removableApps(apps))
    ++(apps[i].programMissing ? leftBehind : count);
  const uint64_t total = listedBytes(apps, leftovers, state);
  if (total == 0)
    return std::nullopt;
  const std::string bytes = words.bytes(total);
  if (leftBehind == 0)
    return words.format(countedKey("%lld app · %@", "%lld apps · %@", count),
                        {std::to_string(count), bytes});
  // Handled apart so that the text does not speak of zero apps. With 3 apps and 1 entry left
  // behind, the last format below gets 3, 1 and the total, and the 3 alone picks its singular or
  // plural.
  if (count == 0)
    return words.format("%lld left behind · %@", {std::to_string(leftBehind), bytes});
  return words.format(countedKey("%lld app and %lld left behind · %@",
                                 "%lld apps and %lld left behind · %@", count),
                      {std::to_string(count), std::to_string(leftBehind), bytes});
}

std::optional<std::string> footerText(const std::vector<InstalledApp> &apps,
                                      const TextContext &words) {
  // Cannot wrap below zero, because removableApps yields each index at most once.
  const size_t managed = apps.size() - removableApps(apps).size();
  if (managed == 0)
    return std::nullopt;
  return words.format(countedKey("%lld app is managed by the system's package manager or Flatpak "
                                 "and can’t be removed here.",
                                 "%lld apps are managed by the system's package manager or Flatpak "
                                 "and can’t be removed here.",
                                 managed),
                      {std::to_string(managed)});
}

AppsContent appsContent(const std::vector<InstalledApp> &apps, size_t visibleCount, bool loadEnded,
                        bool unusedOnly, const TextContext &words) {
  // The order of these tests matters: an empty list is still loading until a load has ended, but
  // apps that are already there are shown without waiting for the end.
  if (apps.empty() && !loadEnded)
    return {};
  if (visibleCount > 0)
    return {AppsContent::Kind::list, {}, {}};
  if (removableApps(apps).empty())
    return {AppsContent::Kind::unavailable, words.text("No app found"),
            words.text("Only apps Baylark can remove are listed: AppImages and apps with a folder "
                       "of their own. Apps from the package manager or Flatpak are removed "
                       "there.")};
  if (unusedOnly)
    return {AppsContent::Kind::unavailable, words.text("No app unused for six months"),
            words.text("Every app here has been opened recently.")};
  // Reached only when removable apps exist and the unused filter is off, so the search text is
  // what hid them.
  return {AppsContent::Kind::unavailable, words.text("No app found"), {}};
}

std::string displayName(const InstalledApp &app, const std::vector<InstalledApp> &apps) {
  // Compares paths to leave the app itself out, and looks through protected apps too if the caller
  // passes them.
  const bool shared = std::any_of(apps.begin(), apps.end(), [&](const InstalledApp &other) {
    return other.url != app.url && other.name == app.name;
  });
  if (!shared)
    return app.name;
  // The listing keeps the file name without its extension already.
  return app.fileName.empty() ? app.name : app.fileName;
}

std::string lastUseText(const InstalledApp &app, double now, const TextContext &words) {
  if (app.programMissing)
    return words.text("Removed: only its menu entry is left");
  if (!app.lastUsed)
    return words.text("Last use unknown");
  return words.format("Last used %@",
                      {words.relativeDate(static_cast<double>(*app.lastUsed), now)});
}

std::string removedText(const InstalledApp &app, const LeftoverTable &leftovers,
                        const TextContext &words) {
  const auto entry = leftovers.find(app.url);
  if (entry == leftovers.end())
    return words.text("Removed: looking for what it left behind\u2026");
  // Entries for review are left out whatever the user switched, while those that need an
  // administrator do count.
  const auto found = static_cast<size_t>(
      std::count_if(entry->second.begin(), entry->second.end(),
                    [](const Leftover &leftover) { return !leftover.forReview; }));
  // The 0 stands in for the current time: with programMissing set, lastUseText returns before it
  // reads it. Call removedText only for such apps.
  if (found == 0)
    return lastUseText(app, 0, words);
  return words.format(countedKey("Removed: left its menu entry and %lld item behind",
                                 "Removed: left its menu entry and %lld items behind", found),
                      {std::to_string(found)});
}

std::string sizeText(const InstalledApp &app, const TextContext &words) {
  return app.bytes ? words.bytes(*app.bytes) : std::string();
}

// Takes the app's own size and lastUseText. The label in appRows is built from the row instead, so
// for an app whose program is gone it carries the panel's total and removedText.
std::string accessibleLabel(const InstalledApp &app, double now, const TextContext &words) {
  return words.format("%@, %@, %@", {app.name, sizeText(app, words), lastUseText(app, now, words)});
}

std::string accessibleHint(bool expanded, const TextContext &words) {
  return words.text(expanded ? "Hides what it left behind" : "Shows what it left behind");
}

std::vector<AppRow> appRows(const std::vector<InstalledApp> &apps,
                            const std::vector<size_t> &visible, const AppsScreenState &state,
                            const std::function<bool(const InstalledApp &)> &isRunning, double now,
                            const TextContext &words, const LeftoverTable &leftovers) {
  // Names held by more than one app, counted once rather than per row.
  std::map<std::string_view, int> holders;
  // The keys are views into the names in `apps`, so the vector must stay unchanged while the map
  // is in use.
  for (const InstalledApp &app : apps)
    ++holders[app.name];
  std::vector<AppRow> rows;
  rows.reserve(visible.size());
  for (const size_t i : visible) {
    const InstalledApp &app = apps[i];
    const bool expanded = state.expanded == app.url;
    AppRow row;
    row.path = app.url;
    // displayName scans all the apps, so it is called only for a name that occurs more than once.
    row.name = holders[app.name] > 1 ? displayName(app, apps) : app.name;
    row.version = app.version.value_or("");
    row.appStore = app.source == InstalledApp::Source::appStore;
    // An empty `isRunning` is allowed and leaves the row as not running.
    row.running = app.bundleIdentifier && isRunning && isRunning(app);
    row.leftBehind = app.programMissing;
    row.lastUse =
        app.programMissing ? removedText(app, leftovers, words) : lastUseText(app, now, words);
    const std::optional<uint64_t> bytes = shownBytes(app, leftovers, state);
    row.size = bytes ? words.bytes(*bytes) : std::string();
    // Separates a known size of 0, which still has a text, from an unknown one, whose text is
    // empty.
    row.sizeKnown = bytes.has_value();
    row.expanded = expanded;
    row.accessibleLabel = words.format("%@, %@, %@", {app.name, row.size, row.lastUse});
    row.accessibleHint = accessibleHint(expanded, words);
    rows.push_back(std::move(row));
  }
  return rows;
}

PanelState panelState(const InstalledApp &app, const LeftoverTable &leftovers, bool anotherCopy) {
  const auto entry = leftovers.find(app.url);
  // An absent table entry means the search has not reported yet, while an empty one means it found
  // nothing. This test comes first, so even an app with another copy shows as looking until then.
  if (entry == leftovers.end())
    return PanelState::looking;
  if (anotherCopy)
    return PanelState::anotherCopy;
  return entry->second.empty() ? PanelState::empty : PanelState::list;
}

std::string lookingText(const InstalledApp &app, const TextContext &words) {
  return words.format("Looking for what %@ left behind…", {app.name});
}

std::string anotherCopyText(const TextContext &words) {
  return words.text("Another copy of this app is installed and uses the same data, so only the "
                    "app itself is removed.");
}

std::string nothingLeftText(const InstalledApp &app, const TextContext &words) {
  return words.text(app.programMissing ? "Nothing else left behind."
                                       : "Nothing left behind outside the app.");
}

std::string uninstallLabel(const InstalledApp &app, const TextContext &words) {
  return words.text(app.programMissing ? "Remove" : "Uninstall");
}

bool isSwitchedOn(const Leftover &leftover, const std::set<std::string> &excluded,
                  const std::set<std::string> &included) {
  // Comes before both sets, so a path the user switched on stays off when it needs an
  // administrator.
  if (leftover.requiresAdmin)
    return false;
  // Each kind of leftover reads only its own set: one for review starts off and needs its path in
  // `included`, any other starts on until its path is in `excluded`.
  return leftover.forReview ? included.count(leftover.path) > 0 : !excluded.count(leftover.path);
}

std::vector<Leftover> plannedLeftovers(const InstalledApp &app, const LeftoverTable &leftovers,
                                       const std::set<std::string> &excluded,
                                       const std::set<std::string> &included) {
  std::vector<Leftover> planned;
  const auto entry = leftovers.find(app.url);
  if (entry == leftovers.end())
    return planned;
  for (const Leftover &leftover : entry->second)
    if (isSwitchedOn(leftover, excluded, included))
      planned.push_back(leftover);
  return planned;
}

uint64_t plannedBytes(const InstalledApp &app, const std::vector<Leftover> &planned) {
  // The plan holds copies, so unknown sizes become 0 only here and stay unknown in the model's
  // table.
  UninstallPlan plan{app, planned};
  plan.app.bytes = app.bytes.value_or(0);
  for (Leftover &leftover : plan.leftovers)
    leftover.bytes = leftover.bytes.value_or(0);
  return plan.totalBytes().value_or(0);
}

std::string totalText(uint64_t bytes, const TextContext &words) {
  return words.format("%@ in total", {words.bytes(bytes)});
}

std::string reviewNote(const InstalledApp &app, const std::vector<Leftover> &leftovers,
                       const TextContext &words) {
  // The entries' own names, each once whatever its letter case.
  std::vector<std::string> names;
  for (const Leftover &leftover : leftovers) {
    if (!leftover.forReview)
      continue;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as the
    // name.
    const std::string name = leftover.path.substr(leftover.path.rfind('/') + 1);
    // The first spelling wins: entries ending in "Data" and then "data" give the single name
    // "Data".
    if (std::none_of(names.begin(), names.end(), [&](const std::string &taken) {
          return text::lowercased(taken) == text::lowercased(name);
        }))
      names.push_back(name);
  }
  if (names.empty())
    return {};
  std::string quoted;
  for (const std::string &name : names)
    quoted += (quoted.empty() ? "" : ", ") + ("\u201C" + name + "\u201D");
  return words.format("Items named %@ were not matched: the name is too generic to be sure they "
                      "belong to %@. Switch on those that do.",
                      {quoted, app.name});
}

std::vector<LeftoverRow> leftoverRows(const std::vector<Leftover> &leftovers,
                                      const std::set<std::string> &excluded,
                                      const std::string &home, const TextContext &words,
                                      const std::set<std::string> &included) {
  std::vector<LeftoverRow> rows;
  rows.reserve(leftovers.size());
  // The values are set by position, so they must follow the field order of LeftoverRow; swapping
  // two of the three flags at the end would still compile.
  for (const Leftover &leftover : leftovers)
    rows.push_back(
        {leftover.path, title(leftover.kind, words.languages), displayPath(leftover.path, home),
         leftover.bytes ? words.bytes(*leftover.bytes) : std::string(),
         isSwitchedOn(leftover, excluded, included), !leftover.requiresAdmin, leftover.forReview});
  return rows;
}

UninstallConfirmation confirmation(const InstalledApp &app, size_t plannedCount, bool running,
                                   const TextContext &words) {
  // Used only for the ordinary uninstall below; when the program is gone, the button never speaks
  // of quitting.
  const bool quits = app.bundleIdentifier && running;
  if (app.programMissing)
    return {words.format("Remove What %@ Left Behind?", {app.name}), words.text("Move to Trash"),
            plannedCount == 0
                ? words.format("The menu entry of %@ goes to the Trash. You can put it back with "
                               "Undo or from History.",
                               {app.name})
                : words.format(countedKey("The menu entry of %@ and %lld item it left behind go "
                                          "to the Trash. You can put them back with Undo or "
                                          "from History.",
                                          "The menu entry of %@ and %lld items it left behind go "
                                          "to the Trash. You can put them back with Undo or "
                                          "from History.",
                                          plannedCount),
                               {app.name, std::to_string(plannedCount)})};
  // plannedCount covers the leftovers without the app itself, so 0 means only the app moves, and 2
  // reads as the app and 2 items.
  return {words.format("Uninstall %@?", {app.name}),
          words.text(quits ? "Quit and Move to Trash" : "Move to Trash"),
          plannedCount == 0
              ? words.format("%@ goes to the Trash. You can put it back with Undo or from History.",
                             {app.name})
              : words.format(countedKey("%@ and %lld item it left behind go to the Trash. You can "
                                        "put them back with Undo or from History.",
                                        "%@ and %lld items it left behind go to the Trash. You "
                                        "can put them back with Undo or from History.",
                                        plannedCount),
                             {app.name, std::to_string(plannedCount)})};
}

} // namespace baylark
