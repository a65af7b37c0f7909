/*
 * Drives performRun with in-memory services, so the order of its steps can be checked without
 * touching a disk. A file that is not cancelled goes through compressOne, then a snapshot of open
 * files, then finalizeSwap. The fake numbers the snapshots and groups finalized files by the
 * snapshot they were judged against. The tests read those groups, the progress reports and the
 * result to check single judging, cancellation, empty runs and decompression.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

#include "CompressionRun.h"

using namespace baylark::TransparentCompression;
using baylark::CancelFlag;
using baylark::OnProgress;

namespace {

// A run whose files all swap at once, on a clock the test moves.
struct FakeSystem {
  // Services and the progress sink may be called from worker threads, so whichever touches the
  // fields below takes this lock first.
  std::mutex lock;
  uint64_t clock = 1'000;
  uint64_t clockStep = 0;                    // added on every compressOne
  std::vector<int64_t> sizes;                // per item
  std::vector<std::vector<int64_t>> batches; // indices of each finalized batch
  int snapshots = 0;
  int batchSnapshot = -1; // the snapshot the current batch was checked against
  std::vector<Progress> progress;

  RunServices services() {
    RunServices s;
    s.compressOne = [this](const Item &item, int64_t index, Mode, const Context &, VolumeCache &,
                           const Hooks &) -> StepResult {
      std::lock_guard guard(lock);
      // The clock moves before the swap is stamped. With a step of 900'000'000 the first swap is
      // stamped 900'001'000, and uptime() returns that same number until the next file.
      clock += clockStep;
      Pending p;
      p.index = index;
      p.path = item.path;
      p.temp = item.path + ".tmp";
      // An empty list makes each file one byte long; otherwise the list needs an entry for each
      // item, since the index is not checked.
      p.original.size = sizes.empty() ? 1 : sizes[static_cast<size_t>(index)];
      p.original.blocks = 16;
      p.swappedAt = clock;
      return p;
    };
    s.finalizeSwap = [this](const Pending &p, Mode mode, const std::set<FileKey> &) {
      std::lock_guard guard(lock);
      // Every batch takes its own snapshot after its newest swap.
      if (batches.empty() || batchSnapshot != snapshots)
        batches.emplace_back();
      // Remembering the snapshot number is what exposes shared snapshots. After snapshot 1, file 0
      // opens a batch; if file 1 followed without snapshot 2, it would join that batch as {0, 1}
      // and the count of batches would fall short.
      batchSnapshot = snapshots;
      batches.back().push_back(p.index);
      FileResult result;
      result.path = p.path;
      result.outcome = mode == Mode::compress ? Outcome::compressed : Outcome::decompressed;
      // Compression goes from 8192 to 4096 bytes and decompression the other way, so a file counts
      // as 4096 bytes saved or lost.
      result.allocatedBefore = mode == Mode::compress ? 8192 : 4096;
      result.allocatedAfter = mode == Mode::compress ? 4096 : 8192;
      return result;
    };
    s.openFileKeys = [this] {
      std::lock_guard guard(lock);
      ++snapshots;
      return std::set<FileKey>{};
    };
    s.runningBundleIdentifiers = [] { return std::set<std::string>{}; };
    s.uptime = [this] {
      std::lock_guard guard(lock);
      return clock;
    };
    s.now = [] { return 1'700'000'000.0; };
    return s;
  }
  OnProgress<Progress> sink() {
    return [this](const Progress &p) {
      std::lock_guard guard(lock);
      progress.push_back(p);
    };
  }
};

std::vector<Item> itemsNamed(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i)
    items.push_back(Item{"/v/f" + std::to_string(i), std::nullopt});
  return items;
}

// With a single worker files are handled in index order, which the tests comparing exact sequences
// rely on.
Hooks oneWorker() {
  Hooks hooks;
  hooks.workers = 1;
  return hooks;
}

const auto never = [] { return false; };

} // namespace

// Many files, big files, slow files: each swap is judged alone, against a snapshot of its own
// taken after its exchange, before the next one is made; a kill leaves at most one in doubt.
TEST(CompressionRun, EachSwapIsJudgedBeforeTheNextOne) {
  struct Row {
    const char *name;
    int files;
    std::vector<int64_t> sizes;
    uint64_t clockStep;
  };
  // The rows vary the number of files, their bytes and the elapsed time one at a time; twice 512
  // << 20 is exactly one GiB. None of the three may cause files to be judged together.
  const std::vector<Row> rows{{"manyFiles", 40, {}, 0},
                              {"aGibibyte", 5, {512 << 20, 512 << 20, 10, 10, 10}, 0},
                              {"slowSwaps", 5, {}, 900'000'000}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FakeSystem fake;
    fake.sizes = row.sizes;
    fake.clockStep = row.clockStep;
    Hooks hooks = oneWorker();
    std::vector<std::string> announced;
    hooks.beforeFinalize = [&announced](const std::string &path) { announced.push_back(path); };
    const CompressionResult result =
        performRun(Mode::compress, itemsNamed(row.files), 0, never, {}, hooks, fake.services());
    // Asserted rather than expected, because the loop below indexes the batches by file number.
    ASSERT_EQ(fake.batches.size(), static_cast<size_t>(row.files));
    std::vector<std::string> expected;
    for (int i = 0; i < row.files; ++i) {
      EXPECT_EQ(fake.batches[static_cast<size_t>(i)], (std::vector<int64_t>{i}));
      expected.push_back("/v/f" + std::to_string(i));
    }
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(result.record.entries.size(), static_cast<size_t>(row.files));
    EXPECT_EQ(result.savedBytes(), row.files * 4096);
  }
}

TEST(CompressionRun, CancelledAtTheStartSkipsEveryItem) {
  FakeSystem fake;
  // The callback cancels from the first question on, so no file is swapped, yet each item still
  // gets a result and a progress report.
  const CompressionResult result = performRun(
      Mode::compress, itemsNamed(5), 0, [] { return true; }, fake.sink(), {}, fake.services());
  EXPECT_TRUE(result.wasCancelled);
  ASSERT_EQ(result.files.size(), 5u);
  for (const FileResult &file : result.files) {
    EXPECT_EQ(file.outcome, Outcome::skipped);
    EXPECT_EQ(file.reason, SkipReason::cancelled);
  }
  EXPECT_EQ(fake.progress.size(), 5u);
  for (const Progress &p : fake.progress) {
    EXPECT_EQ(p.savedBytes, 0);
    EXPECT_EQ(p.total, 5);
  }
  EXPECT_TRUE(fake.batches.empty());
  EXPECT_TRUE(result.record.entries.empty());
}

TEST(CompressionRun, FlagCancelsLikeTheCallback) {
  FakeSystem fake;
  CancelFlag flag;
  std::atomic<int> asked = 0;
  const auto stop = [&flag, &asked] {
    ++asked;
    // The inner callback never cancels, so only the flag can stop this run.
    return flag.isSetOrCancelled([] { return false; });
  };
  auto services = fake.services();
  // This must be a copy: the replacement captures by reference, and calling services.compressOne
  // from inside it would call itself without end.
  const auto inner = services.compressOne;
  services.compressOne = [&](const Item &item, int64_t index, Mode mode, const Context &context,
                             VolumeCache &volumes, const Hooks &hooks) {
    // The flag is set while file 1 is being worked on. Files 0 and 1 are therefore finished and 2
    // and 3 cancelled; a second worker could already have started file 2.
    if (index == 1)
      flag.set();
    return inner(item, index, mode, context, volumes, hooks);
  };
  const CompressionResult result =
      performRun(Mode::compress, itemsNamed(4), 0, stop, {}, oneWorker(), services);
  EXPECT_TRUE(result.wasCancelled);
  EXPECT_EQ(result.files[1].outcome, Outcome::compressed) << "the file in hand is finished";
  EXPECT_EQ(result.files[2].reason, SkipReason::cancelled);
  EXPECT_EQ(result.files[3].reason, SkipReason::cancelled);
}

TEST(CompressionRun, EmptyRunsAndWorkerCounts) {
  FakeSystem fake;
  const CompressionResult none = performRun(Mode::compress, {}, 0, never, {}, {}, fake.services());
  EXPECT_TRUE(none.files.empty());
  EXPECT_FALSE(none.wasCancelled);
  EXPECT_EQ(none.record.id.size(), 36u);
  // The date comes from the now() service, not from the uptime clock.
  EXPECT_EQ(none.record.date, 1'700'000'000.0);

  Hooks noWorkers;
  // A worker count of zero must still process all the items.
  noWorkers.workers = 0;
  const CompressionResult one = performRun(Mode::decompress, itemsNamed(3), std::nullopt, never,
                                           fake.sink(), noWorkers, fake.services());
  ASSERT_EQ(one.files.size(), 3u);
  EXPECT_TRUE(one.record.entries.empty()) << "a decompression run records nothing";
  // Each file grows from 4096 to 8192 bytes, so three files give -12288.
  EXPECT_EQ(one.savedBytes(), -3 * 4096);
  ASSERT_EQ(fake.progress.size(), 3u);
  // Progress carries a running total, so the last report equals the sum for the whole run.
  EXPECT_EQ(fake.progress.back().savedBytes, -3 * 4096);
  EXPECT_EQ(fake.progress.back().completed, 3);
  EXPECT_EQ(fake.progress.front().path, "/v/f0") << "the finalized file's own path";
}
