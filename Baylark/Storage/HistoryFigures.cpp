#include "HistoryFigures.h"

#include <algorithm>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <unordered_set>

#include "Kit/PathDisplay.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

// "de_DE.UTF-8@euro" → "de_DE"; C, POSIX and nothing → "en_US".
std::string icuLocaleName(const std::string &locale) {
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX")
    return "en_US";
  return name;
}

std::string joinedCommands(const OperationJournal::Batch &batch) {
  std::string joined;
  if (!batch.commands)
    return joined;
  for (const OperationJournal::CommandItem &command : *batch.commands) {
    if (!joined.empty())
      joined += " \u00B7 ";
    joined += command.command;
  }
  return singleLine(joined);
}

// What the batch removed, by name: the first two names of its items (and of the folders its
// tools cleaned), each once, then how many more items: a name shown stands for one item, so a
// name that comes back is counted again ("sketchbook, sketchbook.desktop and 2 more" for four
// items), and the names with their count always add up to the row's count.
std::string removedNames(const OperationJournal::Batch &batch, const TextContext &text) {
  std::vector<std::string> names; // the distinct names, in order
  std::unordered_set<std::string> seen;
  size_t items = 0;
  const auto add = [&](const std::string &path) {
    ++items;
    std::string name = singleLine(lastPathComponent(path));
    if (seen.insert(name).second)
      names.push_back(std::move(name));
  };
  for (const OperationJournal::Item &item : batch.items)
    add(item.original);
  if (batch.commands)
    for (const OperationJournal::CommandItem &command : *batch.commands)
      add(command.path);
  constexpr size_t named = 2;
  std::string joined;
  const size_t shown = std::min(named, names.size());
  for (size_t i = 0; i < shown; ++i)
    joined += (i == 0 ? "" : ", ") + names[i];
  if (items > shown)
    joined = text.format("%@ and %lld more", {joined, std::to_string(items - shown)});
  return joined;
}

} // namespace

std::string abbreviatedDateTime(int64_t seconds, const std::string &locale,
                                const std::string &timeZone) {
  // Making a formatter costs far more than formatting: each thread keeps the last one it made
  // (ICU's formatters may not be shared between threads).
  struct Made {
    std::string locale, timeZone;
    std::unique_ptr<icu::DateFormat> format;
  };
  thread_local Made made;
  if (!made.format || made.locale != locale || made.timeZone != timeZone) {
    made.format.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                icu::Locale(icuLocaleName(locale).c_str())));
    made.locale = locale;
    made.timeZone = timeZone;
    if (made.format && !timeZone.empty())
      made.format->adoptTimeZone(
          icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  }
  if (!made.format)
    return {};
  icu::UnicodeString text;
  made.format->format(static_cast<UDate>(seconds) * 1000.0, text);
  std::string utf8;
  return text.toUTF8String(utf8);
}

std::vector<std::string> historyOrder(const std::vector<OperationJournal::Dated> &batches) {
  // Newest first by date; of one date, the one recorded last first.
  std::vector<const OperationJournal::Dated *> order;
  order.reserve(batches.size());
  for (auto batch = batches.rbegin(); batch != batches.rend(); ++batch)
    order.push_back(&*batch);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto *a, const auto *b) { return a->date > b->date; });
  std::vector<std::string> ids;
  ids.reserve(order.size());
  for (const OperationJournal::Dated *batch : order)
    ids.push_back(batch->id);
  return ids;
}

HistoryRow historyRow(const OperationJournal::Batch &batch, bool restoring, const TextContext &text,
                      const std::string &timeZone) {
  HistoryRow row;
  row.id = batch.id;
  const size_t commandCount = batch.commands ? batch.commands->size() : 0;
  const size_t count = batch.items.size() + commandCount;
  row.summary = text.format(countedKey("%lld item \u00B7 ", "%lld items \u00B7 ", count),
                            {std::to_string(count)}) +
                text.bytes(batch.totalBytes());
  row.names = removedNames(batch, text);
  row.commands = joinedCommands(batch);
  row.date = abbreviatedDateTime(batch.date, text.locale, timeZone);
  if (batch.items.empty()) {
    const bool stopped =
        batch.commands && std::any_of(batch.commands->begin(), batch.commands->end(),
                                      [](const auto &command) { return command.stopped; });
    row.state = HistoryRow::State::byTool;
    row.stateText = text.text(stopped ? "Stopped when Baylark quit" : "Removed by tool");
  } else if (batch.undone) {
    row.state = HistoryRow::State::restored;
    row.stateText = text.text("Restored");
  } else {
    const size_t unrestored = batch.unrestoredItems().size();
    if (unrestored < batch.items.size())
      row.notRestored = text.format("%lld not restored yet", {std::to_string(unrestored)});
    row.restoring = restoring;
    row.showsRestore = !row.restoring;
  }
  return row;
}

std::vector<HistoryRow> historyRows(const std::vector<OperationJournal::Batch> &batches,
                                    const std::set<std::string> &restoring, const TextContext &text,
                                    const std::string &timeZone) {
  std::vector<OperationJournal::Dated> dates;
  std::unordered_map<std::string, const OperationJournal::Batch *> byID;
  dates.reserve(batches.size());
  for (const OperationJournal::Batch &batch : batches) {
    dates.push_back({batch.id, batch.date});
    byID.emplace(batch.id, &batch);
  }
  std::vector<HistoryRow> rows;
  rows.reserve(batches.size());
  for (const std::string &id : historyOrder(dates))
    rows.push_back(historyRow(*byID.at(id), restoring.count(id) > 0, text, timeZone));
  return rows;
}

HistoryEmptyState historyEmptyState(const TextContext &text) {
  return {text.text("Nothing removed yet"), "clock.arrow.circlepath",
          text.text("Everything you free up appears here and can be restored.")};
}

HistoryHeading historyHeading(const TextContext &text) {
  // The sidebar row's symbol and tint.
  return {text.text("History"),
          text.text("Every clean-up, newest first. Restore puts its items back from the Trash."),
          "clock.arrow.circlepath", Palette::slate};
}

} // namespace baylark
