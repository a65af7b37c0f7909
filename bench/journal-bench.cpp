// The journal's cost against the length of the History: for histories of 10, 1,000, 20,000 and
// 100,000 batches (or the counts given), the opening of the journal, the time of one batch's
// save (a Trash batch and a tool batch, median and slowest of 40 each) and the longest wait of
// a reader meanwhile (a thread asking for the last batch and one batch by id without pause, as
// the window does). Then the save that writes the whole file again, which comes once the log
// beside it has grown to a quarter of the file, and an undo of 3,000 items on the real Trash
// with the readers' longest wait. Usage: journal-bench [batch count...]. Works in a scratch
// home, never the user's own.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchTiming.h"
#include "HistoryBatches.h"
#include "OperationJournal.h"
#include "ScannedPath.h"
#include "ScratchHome.h"
#include "StoredJson.h"
#include "TrashMover.h"
#include "Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TestGuard.h"

using namespace baylark;

namespace {

constexpr int savesPerKind = 40;
constexpr int undoItems = 3000;

// A journal file of `count` batches, as a user's History would hold after years of use.
bool writeHistory(const std::string &file, int count, const std::string &home) {
  std::vector<OperationJournal::Batch> batches;
  batches.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    batches.push_back(historyBatch(i, home));
  const auto text = storedJsonText(OperationJournal::toJson(batches));
  return text && writeFileAtomically(file, *text) == 0;
}

// Asks the journal what the window asks, without pause, and keeps the longest call.
class Reader {
public:
  explicit Reader(const OperationJournal &journal, std::string id)
      : thread_([this, &journal, id = std::move(id)] {
          while (!stop_) {
            const auto start = Clock::now();
            (void)journal.lastUndoableBatch();
            (void)journal.batch(id);
            (void)journal.generation();
            const double ms = milliseconds(start);
            if (ms > longest_)
              longest_ = ms;
          }
        }) {}
  double finish() {
    stop_ = true;
    thread_.join();
    return longest_;
  }

private:
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

struct Saves {
  double median = 0, slowest = 0;
};

template <class Save> Saves timeSaves(Save save) {
  std::vector<double> times;
  for (int i = 0; i < savesPerKind; ++i) {
    const auto start = Clock::now();
    save(i);
    times.push_back(milliseconds(start));
  }
  return {median(times), *std::max_element(times.begin(), times.end())};
}

void benchHistory(int count, const std::string &home) {
  const std::string file = paths::appSupportFolder() + "/journal.json";
  std::filesystem::remove_all(paths::appSupportFolder());
  paths::makeFolders(paths::appSupportFolder());
  if (!writeHistory(file, count, home)) {
    std::fprintf(stderr, "cannot write a history of %d batches\n", count);
    return;
  }
  const auto opening = Clock::now();
  OperationJournal journal(
      file, std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid()));
  const double openMs = milliseconds(opening);
  const std::string someID = journal.batches()[static_cast<size_t>(count / 2)].id;

  Reader reader(journal, someID);
  int failures = 0;
  const RemovalGuard guard = bltest::removalGuard();
  const Saves trash = timeSaves([&](int i) {
    const OperationJournal::Item given{
        home + "/given-" + std::to_string(i),
        home + "/.local/share/Trash/files/given-" + std::to_string(i), 1, std::nullopt};
    failures += journal.recordTrash(bltest::batchDate(), {}, {given}, false, guard).saveError != 0;
  });
  const Saves tools = timeSaves([&](int i) {
    failures +=
        journal
            .recordCommands(bltest::batchDate(), {{home + "/.npm-" + std::to_string(i), "npm-cache",
                                                   "/usr/bin/npm cache clean --force", 700, true}})
            .saveError != 0;
  });
  const double longestWait = reader.finish();
  std::printf("%7d batches: opening %8.1f ms; one Trash batch's save %6.2f ms (slowest %7.2f); "
              "one tool batch's save %6.2f ms (slowest %7.2f); readers' longest wait %6.2f ms%s\n",
              count, openMs, trash.median, trash.slowest, tools.median, tools.slowest, longestWait,
              failures ? " (SAVES FAILED)" : "");
  std::fflush(stdout);
}

// The save that finds the log at a quarter of the file and writes the whole file again.
void benchWholeWrite(int count, const std::string &home) {
  const std::string file = paths::appSupportFolder() + "/journal.json";
  std::filesystem::remove_all(paths::appSupportFolder());
  paths::makeFolders(paths::appSupportFolder());
  if (!writeHistory(file, count, home))
    return;
  std::string log;
  const uint64_t size = std::filesystem::file_size(file);
  for (int i = count; log.size() <= size / 4; ++i)
    log += OperationJournal::toJson({historyBatch(i, home)})[0].dump() + "\n";
  if (writeFileAtomically(file + ".log", log) != 0)
    return;
  OperationJournal journal(
      file, std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid()));
  Reader reader(journal, journal.batches().front().id);
  const auto start = Clock::now();
  const int error = journal
                        .recordCommands(bltest::batchDate(),
                                        {{home + "/.npm", "npm-cache", "npm cache clean", 7, true}})
                        .saveError;
  const double ms = milliseconds(start);
  const double longestWait = reader.finish();
  std::printf("%7d batches and a log of a quarter: the save that writes the whole file %.0f ms%s; "
              "readers' longest wait %.2f ms\n",
              count, ms, error ? " (FAILED)" : "", longestWait);
  std::fflush(stdout);
}

void benchUndo(const std::string &home) {
  std::filesystem::remove_all(paths::appSupportFolder());
  const std::string folder = home + "/undo";
  paths::makeFolders(folder);
  std::vector<OperationJournal::Entry> entries;
  for (int i = 0; i < undoItems; ++i) {
    const std::string path = folder + "/f" + std::to_string(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
      ::close(fd);
    OperationJournal::Entry entry{path, 1};
    if (auto road = ScannedPath::look(folder, path))
      entry.scanned = std::move(road).value();
    entries.push_back(std::move(entry));
  }
  OperationJournal journal(
      OperationJournal::defaultFilePath(),
      std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid()));
  const auto trashing = Clock::now();
  const auto recorded =
      journal.recordTrash(bltest::batchDate(), entries, {}, false, bltest::removalGuard());
  const double trashMs = milliseconds(trashing);
  if (!recorded.batch) {
    std::fprintf(stderr, "the undo's batch could not be made\n");
    return;
  }
  Reader reader(journal, recorded.batch->id);
  const auto undoing = Clock::now();
  const auto undone = journal.undo(recorded.batch->id, bltest::removalGuard());
  const double undoMs = milliseconds(undoing);
  const double longestWait = reader.finish();
  std::printf("undo of %d items: %.0f ms (their move to the Trash %.0f ms), %zu failed; readers' "
              "longest wait %.2f ms\n",
              undoItems, undoMs, trashMs, undone.failures.size(), longestWait);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> counts{10, 1000, 20000, 100000};
  if (argc > 1) {
    counts.clear();
    for (int i = 1; i < argc; ++i)
      counts.push_back(std::atoi(argv[i]));
  }
  const auto scratch = useScratchHome("journal-bench");
  if (!scratch)
    return 1;
  const std::string home = std::getenv("HOME");
  for (const int count : counts)
    if (count > 0)
      benchHistory(count, home);
  benchWholeWrite(counts.back(), home);
  benchUndo(home);
  std::filesystem::remove_all(*scratch);
  return 0;
}
