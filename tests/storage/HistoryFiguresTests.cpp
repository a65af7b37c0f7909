/*
 * Checks how journal batches become the rows that History shows: their order, size summary,
 * shortened names, state text and whether Restore is offered. Small builders make Trash and tool
 * batches with fixed dates and sizes, historyRows turns them into rows, and the table test
 * compares a reduced copy of those rows. Separate tests cover the tool state, dates by locale and
 * time zone, and the text for an empty history.
 */
#include <gtest/gtest.h>

#include "HistoryFigures.h"

using namespace baylark;
using Batch = OperationJournal::Batch;
using Item = OperationJournal::Item;
using State = HistoryRow::State;

namespace {

const std::string restoredTo = "/home/ann/back";

// Items are named f0, f1 and so on, at 1000 bytes apiece, and the first `back` of them carry a
// restored path. The undone flag is not derived from `back`, so a fully restored batch must pass
// it as well. For example, trashBatch("P", 5, 2) has f0 and f1 back and f2 to f4 still out, which
// reads "3 not restored yet".
Batch trashBatch(const std::string &id, int items, int back, bool undone = false) {
  Batch batch{id, 1797000000, {}, std::nullopt, undone};
  for (int i = 0; i < items; ++i)
    batch.items.push_back({"/home/ann/f" + std::to_string(i), "/trash/f" + std::to_string(i), 1000,
                           i < back ? std::optional(restoredTo) : std::nullopt});
  return batch;
}

// One item that is still in the Trash, so such rows differ in nothing but identifier and date.
Batch datedBatch(const std::string &id, int64_t date) {
  Batch batch = trashBatch(id, 1, 0);
  batch.date = date;
  return batch;
}

// The engaged commands list marks a tool batch, where trashBatch passes nullopt; items stay empty.
// Its date is 3600 seconds after trashBatch's, so a tool row sorts above a Trash row. At 700 bytes
// a command, two commands add up to 1.4 kB.
Batch toolBatch(const std::string &id, std::vector<std::string> commands) {
  Batch batch{id, 1797003600, {}, std::vector<OperationJournal::CommandItem>{}, true};
  for (const std::string &command : commands)
    batch.commands->push_back({"/home/ann/.npm", "npm-cache", command, 700, true});
  return batch;
}

// The rows reduced to what a case is about.
struct Shown {
  // Date and state are left out here; other tests check them.
  std::string id, summary, names, commands, stateText, notRestored;
  bool showsRestore, restoring;
  bool operator==(const Shown &) const = default;
};
std::vector<Shown> shown(const std::vector<HistoryRow> &rows) {
  std::vector<Shown> result;
  for (const HistoryRow &row : rows)
    result.push_back({row.id, row.summary, row.names, row.commands, row.stateText, row.notRestored,
                      row.showsRestore, row.restoring});
  return result;
}

} // namespace

TEST(HistoryFigures, ThePartsEdgeCases) {
  struct Case {
    const char *name;
    std::vector<Batch> batches; // oldest first, as the journal keeps them
    // Identifiers of the batches whose restore is queued or running.
    std::set<std::string> restoring;
    std::vector<Shown> rows;
  };
  // At equal dates the batch recorded later comes first, so "Same" stands above "Now" and "S"
  // above "Q". Sizes are decimal: three items of 1000 bytes read "3 kB".
  const std::vector<Case> cases = {
      {"empty journal", {}, {}, {}},
      {"three items to the Trash and one tool command make two rows, the newest first",
       {trashBatch("T", 3, 0), toolBatch("C", {"npm cache clean --force"})},
       {},
       {{"C", "1 item \u00B7 700 bytes", ".npm", "npm cache clean --force", "Removed by tool", "",
         false, false},
        {"T", "3 items \u00B7 3 kB", "f0, f1 and 1 more", "", "", "", true, false}}},
      {"five items of which two came back",
       {trashBatch("P", 5, 2)},
       {},
       {{"P", "5 items \u00B7 5 kB", "f0, f1 and 3 more", "", "", "3 not restored yet", true,
         false}}},
      {"all back",
       {trashBatch("R", 2, 2, true)},
       {},
       {{"R", "2 items \u00B7 2 kB", "f0, f1", "", "Restored", "", false, false}}},
      {"a restore queued or running shows its spinner instead of Restore",
       {trashBatch("Q", 1, 0), trashBatch("S", 1, 0)},
       {"Q"},
       {{"S", "1 item \u00B7 1 kB", "f0", "", "", "", true, false},
        {"Q", "1 item \u00B7 1 kB", "f0", "", "", "", false, true}}},
      {"rows go by date, newest first, whatever the order of recording (a clock ran ahead once)",
       {datedBatch("Ahead", 2100000000), datedBatch("Now", 1797000000),
        datedBatch("Same", 1797000000)},
       {},
       {{"Ahead", "1 item \u00B7 1 kB", "f0", "", "", "", true, false},
        {"Same", "1 item \u00B7 1 kB", "f0", "", "", "", true, false},
        {"Now", "1 item \u00B7 1 kB", "f0", "", "", "", true, false}}},
      {"a tool the quit stopped says so, with what it had freed",
       {[] {
         // Turns the helper's successful command into a stopped one. Its 700 bytes still count in
         // the summary; the state text is what changes.
         Batch batch = toolBatch("Q", {"conda env remove -p /home/ann/envs/old --yes"});
         (*batch.commands)[0].succeeded = false;
         (*batch.commands)[0].stopped = true;
         return batch;
       }()},
       {},
       {{"Q", "1 item \u00B7 700 bytes", ".npm", "conda env remove -p /home/ann/envs/old --yes",
         "Stopped when Baylark quit", "", false, false}}},
      {"a name that comes back counts every item: a name shown stands for one item",
       {[] {
         // Starts empty because the paths matter here. The row shows the last part of a path, and
         // the first two different names are target and abcd1234.default-release. The rest is
         // counted in items, 6 - 2 = 4, although just two further names, cache and f0, remain.
         Batch batch = trashBatch("N", 0, 0);
         for (const std::string path :
              {"/home/ann/code/a/target", "/home/ann/.mozilla/abcd1234.default-release",
               "/home/ann/.cache/x/cache", "/home/ann/.cache/y/cache", "/home/ann/code/b/target",
               "/home/ann/f0"})
           batch.items.push_back({path, "/trash/" + path, 1000, std::nullopt});
         return batch;
       }()},
       {},
       {{"N", "6 items \u00B7 6 kB", "target, abcd1234.default-release and 4 more", "", "", "",
         true, false}}},
      {"an app and the leftovers of its name: every item beyond the two names is counted",
       {[] {
         // Three of the four items are called sketchbook, so the second name shown is
         // sketchbook.desktop from the last path, not a repeat. That leaves 4 - 2 = 2 items, the
         // ones under .config and .cache.
         Batch batch = trashBatch("S", 0, 0);
         for (const std::string path :
              {"/home/ann/.local/opt/sketchbook", "/home/ann/.config/sketchbook",
               "/home/ann/.cache/sketchbook",
               "/home/ann/.local/share/applications/sketchbook.desktop"})
           batch.items.push_back({path, "/trash/" + path, 1000, std::nullopt});
         return batch;
       }()},
       {},
       {{"S", "4 items \u00B7 4 kB", "sketchbook, sketchbook.desktop and 2 more", "", "", "", true,
         false}}},
      {"commands joined on one line, whatever bytes they hold",
       {toolBatch("L", {"rm -rf /tmp/a\nb", "bad \xff byte"})},
       {},
       {{"L", "2 items \u00B7 1.4 kB", ".npm and 1 more", "rm -rf /tmp/a?b \u00B7 bad \uFFFD byte",
         "Removed by tool", "", false, false}}},
  };
  // In the last case both commands share the name .npm, so it is shown once and the other item is
  // counted as "1 more". The line break inside a command becomes a question mark and the invalid
  // byte becomes U+FFFD, which keeps the row on one line of valid text.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(historyRows(c.batches, c.restoring, TextContext{}, "UTC")), c.rows);
  }
}

TEST(HistoryFigures, AToolBatchIsNeverRestorableEvenWhenUndoneIsClear) {
  Batch batch = toolBatch("C", {"cargo clean"});
  // The builder sets undone, so clearing it shows that the tool state does not depend on that
  // flag.
  batch.undone = false; // an older writer
  const auto rows = historyRows({batch}, {}, TextContext{}, "UTC");
  // Stops here on a wrong count, because the next lines index the first row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, State::byTool);
  EXPECT_FALSE(rows[0].showsRestore);
}

TEST(HistoryFigures, DatesUseTheAbbreviatedDateAndShortTimeOfTheLocale) {
  // The same instant, 14:40 UTC, is used throughout. Paris is one hour ahead in December, hence
  // 15:40, and the C locale reads like en_US.
  struct Case {
    std::string locale;
    std::string timeZone;
    std::string text;
  };
  // ICU puts a narrow no-break space before the day period.
  const std::vector<Case> cases = {
      {"en_US.UTF-8", "UTC", "Dec 11, 2026, 2:40\u202FPM"},
      {"C", "UTC", "Dec 11, 2026, 2:40\u202FPM"},
      {"de_DE.UTF-8", "UTC", "11.12.2026, 14:40"},
      {"fr_FR.UTF-8", "Europe/Paris", "11 d\u00E9c. 2026, 15:40"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(abbreviatedDateTime(1797000000, c.locale, c.timeZone), c.text) << c.locale;
  // The rows take their locale from the TextContext, while the time zone is a separate argument.
  TextContext german;
  german.locale = "de_DE.UTF-8";
  EXPECT_EQ(historyRows({trashBatch("G", 1, 0)}, {}, german, "UTC")[0].date, "11.12.2026, 14:40");
}

TEST(HistoryFigures, EmptyState) {
  const HistoryEmptyState empty = historyEmptyState(TextContext{});
  EXPECT_EQ(empty.title, "Nothing removed yet");
  EXPECT_EQ(empty.symbol, "clock.arrow.circlepath");
  EXPECT_EQ(empty.detail, "Everything you free up appears here and can be restored.");
}
