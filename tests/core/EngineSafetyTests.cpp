#include "CloneAnalysis.h"
#include "CloneReplace.h"
#include "CloneSwap.h"
#include "CompressOne.h"
#include "CompressionAnalysis.h"
#include "CompressionChecks.h"
#include "CompressionRun.h"
#include "platform/ChildProcess.h"
#include "platform/CloneSystem.h"
#include "platform/FileCompression.h"
#include "platform/FileSystem.h"

#include "Clone/CloneVolume.h"
#include "Compression/CompressVolume.h"
#include "core/platform/OtherGroup.h"
#include "core/swap/SwapFixture.h"
#include "support/AsNobody.h"
#include "support/FakeHome.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace Clone = baylark::CloneDedupe;
namespace Compression = baylark::TransparentCompression;
using baylark::FileStatus;
using bltest::LoopVolume;
using bltest::readFile;
using bltest::runTool;
using bltest::VolumeType;
using bltest::writeFile;

// Each case gets a home of its own: a case that keeps a swap recorded on purpose would
// otherwise hand its records to the next case when the cases share one process.
class HomePerCase : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override {
    home_ = std::make_unique<bltest::ScopedFakeHome>();
  }
  void OnTestEnd(const ::testing::TestInfo &) override { home_.reset(); }
  std::unique_ptr<bltest::ScopedFakeHome> home_;
};
const bool homePerCase = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerCase);
  return true;
}();

std::string content(size_t size, char seed) { return bltest::patternedBytes(size, seed, 13); }

std::string xattr(const std::string &path, const char *name) {
  return bltest::xattrValue(path, name);
}

int setInodeFlags(const std::string &path, uint32_t add) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  flags |= static_cast<int>(add);
  if (result == 0)
    result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  return result;
}

// An empty file made nodatacow, then written: the flag only takes on an empty file.
void writeNoDataCow(const std::string &path, const std::string &data) {
  ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_EQ(setInodeFlags(path, FS_NOCOW_FL), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::fsync(fd);
  ::close(fd);
}

// The engines' temporary names in `folder`.
std::vector<std::string> temporaryNames(const std::string &folder) {
  std::vector<std::string> left;
  for (const auto &name : baylark::listFolder(folder).value_or(std::vector<std::string>{}))
    if (Clone::isCloneTemporaryName(name) || Compression::isTemporaryName(name))
      left.push_back(name);
  return left;
}

// What the swap records' folder holds.
std::vector<std::string> ledgerEntries() {
  return baylark::listFolder(baylark::swapLedger::folder()).value_or(std::vector<std::string>{});
}

// A file system whose volume refuses to share in place, so that the swap runs.
class RefusingSystem : public baylark::CloneSystem {
public:
  std::vector<DedupeAnswer> dedupe(int, const std::vector<int> &destinations, uint64_t) override {
    return std::vector<DedupeAnswer>(destinations.size(), {EOPNOTSUPP, false, 0});
  }
};

baylark::CloneSystem &systemFor(bool inPlace) {
  static RefusingSystem refusing;
  return inPlace ? baylark::liveCloneSystem() : refusing;
}

// Another process that writes to `path`: it takes hold of the file when told (now, by
// default), through an open descriptor or through a shared mapping whose descriptor it closes at
// once, and writes `tail` when told again: appended through the descriptor, or over the file's
// last bytes through the mapping. Any process forked after it may tell it to take hold.
class LateWriter {
public:
  enum class Hold { descriptor, sharedMapping };

  LateWriter(const std::string &path, const std::string &tail, Hold hold = Hold::descriptor,
             bool holdNow = true)
      : tail_(tail), hold_(hold) {
    int replies[2], orders[2];
    if (::pipe(replies) != 0 || ::pipe(orders) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0)
      serve(path, orders[0], replies[1]);
    ::close(replies[1]);
    ::close(orders[0]);
    orders_ = orders[1];
    replies_ = replies[0];
    if (holdNow)
      this->hold();
  }
  ~LateWriter() {
    ::close(orders_);
    ::close(replies_);
    if (pid_ > 0 && !finished_)
      ::waitpid(pid_, nullptr, 0);
  }
  // Tells it to take hold of the file; true once it does.
  bool hold() {
    char c = 'h';
    opened_ = ::write(orders_, &c, 1) == 1 && ::read(replies_, &c, 1) == 1 && c == 'r';
    return opened_;
  }
  bool opened() const { return opened_; }
  // True when every byte was written and the file let go without error.
  bool finish() {
    (void)!::write(orders_, "g", 1);
    int status = 0;
    finished_ = true;
    return ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // What the file holds after finish(), when it held `before` when it was taken hold of.
  std::string written(const std::string &before) const {
    if (hold_ == Hold::descriptor)
      return before + tail_;
    return before.substr(0, before.size() - tail_.size()) + tail_;
  }

private:
  [[noreturn]] void serve(const std::string &path, int orders, int replies) {
    char c = 0;
    if (::read(orders, &c, 1) != 1)
      ::_exit(1);
    const int fd = ::open(path.c_str(), hold_ == Hold::descriptor ? O_WRONLY | O_APPEND : O_RDWR);
    struct stat facts {};
    char *mapped = nullptr;
    if (fd >= 0 && hold_ == Hold::sharedMapping && ::fstat(fd, &facts) == 0) {
      void *at = ::mmap(nullptr, static_cast<size_t>(facts.st_size), PROT_READ | PROT_WRITE,
                        MAP_SHARED, fd, 0);
      mapped = at == MAP_FAILED ? nullptr : static_cast<char *>(at);
      ::close(fd); // the mapping alone holds the file now
    }
    const bool held = hold_ == Hold::descriptor ? fd >= 0 : mapped != nullptr;
    c = held ? 'r' : 'e';
    (void)!::write(replies, &c, 1);
    if (::read(orders, &c, 1) != 1 || !held)
      ::_exit(1);
    if (hold_ == Hold::sharedMapping) {
      const size_t size = static_cast<size_t>(facts.st_size);
      std::memcpy(mapped + size - tail_.size(), tail_.data(), tail_.size());
      ::_exit(::msync(mapped, size, MS_SYNC) == 0 && ::munmap(mapped, size) == 0 ? 0 : 1);
    }
    const bool whole =
        ::write(fd, tail_.data(), tail_.size()) == static_cast<ssize_t>(tail_.size());
    ::_exit(whole && ::close(fd) == 0 ? 0 : 1);
  }

  std::string tail_;
  Hold hold_;
  pid_t pid_ = -1;
  int orders_ = -1, replies_ = -1;
  bool opened_ = false, finished_ = false;
};

// The system's compression run with the swap alone, as on a volume or file that refuses
// compression in place (read-only files of an ordinary user).
Compression::RunServices swappingServices() {
  Compression::RunServices services = Compression::RunServices::system();
  services.compressOne = [](const Compression::Item &item, int64_t index, Compression::Mode mode,
                            const Compression::Context &context, Compression::VolumeCache &volumes,
                            const Compression::Hooks &hooks) {
    return Compression::compressOne(item, index, mode, context, volumes, hooks);
  };
  return services;
}

Compression::CompressionResult swapRun(const std::vector<std::string> &paths,
                                       const Compression::Hooks &hooks = {}) {
  std::vector<Compression::Item> items;
  for (const auto &path : paths)
    items.push_back({path, std::nullopt});
  return Compression::performRun(
      Compression::Mode::compress, items, 0, [] { return false; }, {}, hooks, swappingServices());
}

// --- a writer holding the file open before the run ------------------------------------------

// Saves `path` as an editor does: a new file renamed over the name.
void saveAnew(const std::string &path) {
  writeFile(path + ".saving", "saved anew");
  ASSERT_EQ(::rename((path + ".saving").c_str(), path.c_str()), 0);
}

// What else happens at an exchange of the swap while the writer holds the file.
enum class Meddle {
  none,
  linkBeforeTheExchange,       // a hard link made to the file after the engine's last look
  appendBeforeTheExchangeBack, // a line appended through the path, into the copy standing there
  exchangeBackFails,           // the original is kept under its temporary name
  saveBeforeTheExchangeBack,   // a new file renamed over the path after the last look there
};

const std::string appendedLine = "appended through the path\n";

void appendLine(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, appendedLine.data(), appendedLine.size()),
            static_cast<ssize_t>(appendedLine.size()));
  ::close(fd);
}

// Does what a row meddles with at the swap's exchange (`exchange` 0) or at a later one, which
// puts the original back (1) or judges that (2); false when that exchange is to fail.
bool meddle(Meddle how, const std::string &path, int exchange) {
  const bool back = exchange > 0;
  if (how == Meddle::linkBeforeTheExchange && !back) {
    EXPECT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
  }
  if (how == Meddle::appendBeforeTheExchangeBack && back)
    appendLine(path);
  if (how == Meddle::saveBeforeTheExchangeBack && exchange == 1)
    saveAnew(path);
  return !(how == Meddle::exchangeBackFails && back);
}

// The file at `path` and the link made to it are one file still.
void expectStillLinked(const std::string &path) {
  struct stat file {
  }, link{};
  ASSERT_EQ(::lstat(path.c_str(), &file), 0);
  ASSERT_EQ(::lstat((path + ".link").c_str(), &link), 0);
  EXPECT_EQ(file.st_ino, link.st_ino);
  EXPECT_EQ(file.st_nlink, 2u);
}

// The refusing volume, meddled with at its exchanges.
class MeddlingSystem : public RefusingSystem {
public:
  MeddlingSystem(Meddle how, std::string path) : how_(how), path_(std::move(path)) {}
  int exchange(int folder, const std::string &first, const std::string &second) override {
    if (!meddle(how_, path_, exchanges_++)) {
      errno = EIO;
      return -1;
    }
    return RefusingSystem::exchange(folder, first, second);
  }

private:
  Meddle how_;
  std::string path_;
  int exchanges_ = 0;
};

struct WriterRow {
  const char *name;
  VolumeType type;
  bool inPlace;
  LateWriter::Hold hold = LateWriter::Hold::descriptor;
  Meddle meddle = Meddle::none;
};
// Rows print as their names, so that the tests listed carry names that stay the same.
void PrintTo(const WriterRow &row, std::ostream *out) { *out << row.name; }

class HeldOpen : public ::testing::TestWithParam<WriterRow> {};

TEST_P(HeldOpen, CloneRunLosesNoWriteOfAnOpenDescriptor) {
  const WriterRow &row = GetParam();
  BL_LOOP_VOLUME_OR_SKIP(volume, row.type, 300 << 20);
  const std::string data = content(3000000, 5);
  writeFile(*volume / "keeper.bin", data);
  writeFile(*volume / "dupe.bin", data);
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  const std::string dupe = report.groups[0].duplicates[0].path;

  LateWriter writer(dupe, "written later", row.hold);
  ASSERT_TRUE(writer.opened());
  MeddlingSystem meddling(row.meddle, dupe);
  // The in-use check off: the case where nothing stops the run from touching an open file.
  const auto result = Clone::replace(
      report.groups, false, {}, {}, row.meddle == Meddle::none ? systemFor(row.inPlace) : meddling);
  ASSERT_TRUE(writer.finish());
  ASSERT_EQ(result.outcomes.size(), 1u);
  const auto &outcome = result.outcomes[0];
  EXPECT_TRUE(readFile(report.groups[0].keeper.path) == data);
  const auto left = temporaryNames(volume->path());
  const std::string kept = left.empty() ? "" : *volume / left[0];
  switch (row.meddle) {
  case Meddle::none:
    if (row.inPlace)
      EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::replaced)
          << outcome.message.value_or("");
    else
      EXPECT_EQ(outcome.reason, Clone::SkipReason::inUse) << outcome.message.value_or("");
    EXPECT_TRUE(readFile(dupe) == writer.written(data));
    EXPECT_EQ(baylark::listFolder(volume->path()).value_or(std::vector<std::string>{}).size(), 2u)
        << "no file left beside them";
    return;
  case Meddle::linkBeforeTheExchange: {
    // The original is put back, still one file with the link.
    EXPECT_EQ(outcome.reason, Clone::SkipReason::changed) << outcome.message.value_or("");
    expectStillLinked(dupe);
    EXPECT_TRUE(readFile(dupe) == writer.written(data));
    EXPECT_TRUE(left.empty());
    return;
  }
  case Meddle::appendBeforeTheExchangeBack:
  case Meddle::exchangeBackFails: {
    // A file stays on record under the temporary name, the outcome says where, and the next run
    // names it: the clone that stood at the path when the line was appended (the original back
    // with what the writer wrote), or the original itself, which the next run puts back.
    const bool original = row.meddle == Meddle::exchangeBackFails;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::failed);
    EXPECT_TRUE(outcome.message.value_or("").ends_with(kept)) << outcome.message.value_or("");
    EXPECT_TRUE(readFile(original ? kept : dupe) == writer.written(data));
    const auto next = Clone::replace(report.groups, false, {}, {}, systemFor(false));
    ASSERT_EQ(next.leftovers.size(), 1u);
    EXPECT_EQ(next.leftovers[0].path, kept);
    EXPECT_EQ(next.leftovers[0].originalPath, dupe);
    EXPECT_EQ(next.leftovers[0].fate,
              original ? baylark::SwapLeftover::Fate::putBack : baylark::SwapLeftover::Fate::kept)
        << next.leftovers[0].message;
    EXPECT_TRUE(readFile(dupe) == writer.written(data));
    if (original)
      EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
    else
      EXPECT_TRUE(readFile(kept) == data + appendedLine) << "the line is on the volume";
    return;
  }
  case Meddle::saveBeforeTheExchangeBack: {
    // The exchange that put the original back took the user's save: the save gets its name back
    // at once, and the original, with what the writer wrote, stays on record beside it.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::failed);
    EXPECT_NE(outcome.message.value_or("").find("another file was put at its name"),
              std::string::npos)
        << outcome.message.value_or("");
    EXPECT_TRUE(outcome.message.value_or("").ends_with(kept)) << outcome.message.value_or("");
    EXPECT_EQ(readFile(dupe), "saved anew");
    EXPECT_TRUE(readFile(kept) == writer.written(data));
    const auto next = Clone::replace(report.groups, false, {}, {}, systemFor(false));
    ASSERT_EQ(next.leftovers.size(), 1u);
    EXPECT_EQ(next.leftovers[0].path, kept);
    EXPECT_EQ(next.leftovers[0].fate, baylark::SwapLeftover::Fate::kept)
        << next.leftovers[0].message;
    EXPECT_EQ(readFile(dupe), "saved anew");
    EXPECT_TRUE(readFile(kept) == writer.written(data));
    return;
  }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, HeldOpen,
    ::testing::Values(
        WriterRow{"xfsInPlace", VolumeType::xfs, true},
        WriterRow{"btrfsInPlace", VolumeType::btrfs, true},
        WriterRow{"xfsSwap", VolumeType::xfs, false},
        WriterRow{"btrfsSwap", VolumeType::btrfs, false},
        // A writer that mapped the file and closed its descriptor.
        WriterRow{"xfsSwapMapped", VolumeType::xfs, false, LateWriter::Hold::sharedMapping},
        WriterRow{"btrfsSwapMapped", VolumeType::btrfs, false, LateWriter::Hold::sharedMapping},
        WriterRow{"xfsLinkBeforeTheExchange", VolumeType::xfs, false, LateWriter::Hold::descriptor,
                  Meddle::linkBeforeTheExchange},
        WriterRow{"btrfsLinkBeforeTheExchange", VolumeType::btrfs, false,
                  LateWriter::Hold::descriptor, Meddle::linkBeforeTheExchange},
        WriterRow{"xfsAppendBeforeTheExchangeBack", VolumeType::xfs, false,
                  LateWriter::Hold::descriptor, Meddle::appendBeforeTheExchangeBack},
        WriterRow{"btrfsAppendBeforeTheExchangeBack", VolumeType::btrfs, false,
                  LateWriter::Hold::descriptor, Meddle::appendBeforeTheExchangeBack},
        WriterRow{"xfsOriginalKept", VolumeType::xfs, false, LateWriter::Hold::descriptor,
                  Meddle::exchangeBackFails},
        WriterRow{"btrfsOriginalKept", VolumeType::btrfs, false, LateWriter::Hold::descriptor,
                  Meddle::exchangeBackFails},
        WriterRow{"xfsSaveBeforeTheExchangeBack", VolumeType::xfs, false,
                  LateWriter::Hold::descriptor, Meddle::saveBeforeTheExchangeBack},
        WriterRow{"btrfsSaveBeforeTheExchangeBack", VolumeType::btrfs, false,
                  LateWriter::Hold::descriptor, Meddle::saveBeforeTheExchangeBack}),
    [](const auto &info) { return std::string(info.param.name); });

class CompressionSafety : public bltest::BtrfsVolumeTest {};

struct CompressionWriterRow {
  const char *name;
  LateWriter::Hold hold;
  bool atTheExchange; // else before the run
  bool swap;          // else in place first, as the system runs it
  Meddle meddle = Meddle::none;
  bool appendBeforeTheFinalCheck = false; // through the path, into the new copy
};
void PrintTo(const CompressionWriterRow &row, std::ostream *out) { *out << row.name; }

class CompressionHeldOpen : public bltest::BtrfsVolumeTest,
                            public ::testing::WithParamInterface<CompressionWriterRow> {};

TEST_P(CompressionHeldOpen, RunLosesNoWriteOfAnOpenDescriptor) {
  const CompressionWriterRow &row = GetParam();
  const std::string path = at("notes.txt");
  const std::string text = bltest::compressibleText(2 << 20);
  writeFile(path, text);
  LateWriter writer(path, "written later", row.hold, !row.atTheExchange);
  ASSERT_EQ(writer.opened(), !row.atTheExchange);
  Compression::Hooks hooks;
  if (row.atTheExchange)
    hooks.beforeSwap = [&writer](const std::string &) { ASSERT_TRUE(writer.hold()); };
  hooks.beforeExchange = [&row](const std::string &file, bool back) {
    meddle(row.meddle, file, back ? 1 : 0);
  };
  if (row.appendBeforeTheFinalCheck)
    hooks.beforeFinalize = [](const std::string &file) { appendLine(file); };
  const auto result =
      row.swap ? swapRun({path}, hooks) : Compression::runOnPaths({path}, 0, {}, {});
  ASSERT_TRUE(writer.finish());
  ASSERT_EQ(result.files.size(), 1u);
  const auto &file = result.files[0];
  const auto left = temporaryNames(folder());
  const std::string kept = left.empty() ? "" : at(left[0]);
  if (row.meddle == Meddle::linkBeforeTheExchange) {
    // The original is put back, still one file with the link.
    EXPECT_EQ(file.reason, Compression::SkipReason::changed) << file.message.value_or("");
    expectStillLinked(path);
    EXPECT_TRUE(readFile(path) == writer.written(text));
    EXPECT_TRUE(left.empty());
    return;
  }
  if (row.meddle == Meddle::appendBeforeTheExchangeBack || row.appendBeforeTheFinalCheck) {
    // What was written through the path went into the new copy, which stays on record under its
    // temporary name (the original back at its path), or keeps the path (the original kept under
    // the temporary name): each write is on the volume, and the next run names the kept file.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(file.outcome, Compression::Outcome::failed);
    EXPECT_TRUE(file.message.value_or("").ends_with(kept)) << file.message.value_or("");
    const std::string copy = row.appendBeforeTheFinalCheck ? path : kept;
    const std::string original = row.appendBeforeTheFinalCheck ? kept : path;
    EXPECT_TRUE(readFile(original) == writer.written(text));
    EXPECT_TRUE(readFile(copy) == text + appendedLine) << "the line is on the volume";
    const auto next = swapRun({path});
    ASSERT_EQ(next.leftovers.size(), 1u);
    EXPECT_EQ(next.leftovers[0].path, kept);
    EXPECT_EQ(next.leftovers[0].originalPath, path);
    EXPECT_EQ(next.leftovers[0].fate, baylark::SwapLeftover::Fate::kept);
    EXPECT_TRUE(readFile(original) == writer.written(text));
    EXPECT_TRUE(readFile(copy) == text + appendedLine);
    return;
  }
  if (row.meddle == Meddle::saveBeforeTheExchangeBack) {
    // The save keeps its name; the original, with what the writer wrote, stays on record beside
    // it, and the next run names it.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(file.outcome, Compression::Outcome::failed);
    EXPECT_NE(file.message.value_or("").find("another file was put at its path"), std::string::npos)
        << file.message.value_or("");
    EXPECT_TRUE(file.message.value_or("").ends_with(kept)) << file.message.value_or("");
    EXPECT_EQ(readFile(path), "saved anew");
    EXPECT_TRUE(readFile(kept) == writer.written(text));
    const auto next = swapRun({path});
    ASSERT_EQ(next.leftovers.size(), 1u);
    EXPECT_EQ(next.leftovers[0].path, kept);
    EXPECT_EQ(next.leftovers[0].fate, baylark::SwapLeftover::Fate::kept);
    return;
  }
  EXPECT_EQ(file.reason, Compression::SkipReason::inUse) << file.message.value_or("");
  EXPECT_TRUE(readFile(path) == writer.written(text));
  EXPECT_EQ(baylark::listFolder(folder()).value_or(std::vector<std::string>{}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, CompressionHeldOpen,
    ::testing::Values(
        CompressionWriterRow{"descriptorBeforeTheRun", LateWriter::Hold::descriptor, false, false},
        CompressionWriterRow{"mappingAtTheExchange", LateWriter::Hold::sharedMapping, true, true},
        CompressionWriterRow{"linkBeforeTheExchange", LateWriter::Hold::descriptor, true, true,
                             Meddle::linkBeforeTheExchange},
        CompressionWriterRow{"appendBeforeTheExchangeBack", LateWriter::Hold::descriptor, true,
                             true, Meddle::appendBeforeTheExchangeBack},
        CompressionWriterRow{"originalKept", LateWriter::Hold::descriptor, true, true, Meddle::none,
                             true},
        CompressionWriterRow{"saveBeforeTheExchangeBack", LateWriter::Hold::descriptor, true, true,
                             Meddle::saveBeforeTheExchangeBack}),
    [](const auto &info) { return std::string(info.param.name); });

// --- metadata and flags, in place and through the swap ---------------------------------------

// security.capability v2: effective, CAP_NET_RAW permitted.
const std::string capability("\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00\x00\x00\x00\x00",
                             20);

struct MetadataRow {
  const char *name;
  bool btrfsOnly;
  bool beforeAnalysis; // else between the analysis and the replacement
  std::function<void(const std::string &dupe)> apply;
  std::optional<Clone::SkipReason> expected; // nothing: replaced
  std::function<void(const std::string &dupe)> verify;
  // The files lie a folder deeper, and the row swaps the folder above theirs: only the swap,
  // since sharing in place moves, makes and removes nothing.
  bool deeper = false;
};

std::vector<MetadataRow> metadataRows() {
  // A folder above the files swapped for a link to where it went: the swap acts in no folder but
  // the one the analysis saw along its road, and the files there keep their inodes.
  const auto above = [](const std::string &dupe) {
    return baylark::parentFolder(baylark::parentFolder(dupe));
  };
  const auto moved = [above](const std::string &dupe) { return above(dupe) + ".moved/in"; };
  const auto inode = std::make_shared<ino_t>(0);
  return {
      {"capabilityOfAnotherOwner", false, false,
       [](const std::string &d) {
         ASSERT_EQ(::lchown(d.c_str(), 1234, 2345), 0);
         ASSERT_EQ(
             ::lsetxattr(d.c_str(), "security.capability", capability.data(), capability.size(), 0),
             0);
       },
       std::nullopt,
       [](const std::string &d) {
         struct stat st {};
         ASSERT_EQ(::lstat(d.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 1234u);
         EXPECT_EQ(st.st_gid, 2345u);
         EXPECT_EQ(xattr(d, "security.capability"), capability);
       }},
      {"nodatacow", true, true, {}, Clone::SkipReason::lockedFlags, {}},
      {"immutable",
       false,
       false,
       [](const std::string &d) { ASSERT_EQ(setInodeFlags(d, FS_IMMUTABLE_FL), 0); },
       Clone::SkipReason::lockedFlags,
       {}},
      {"appendOnly",
       false,
       false,
       [](const std::string &d) { ASSERT_EQ(setInodeFlags(d, FS_APPEND_FL), 0); },
       Clone::SkipReason::lockedFlags,
       {}},
      {"acl", false, false,
       [](const std::string &d) {
         runTool("/usr/bin/setfacl", {"-m", "u:1234:rw", d});
       },
       std::nullopt,
       [](const std::string &d) {
         EXPECT_NE(xattr(d, "system.posix_acl_access"), "<none>");
         EXPECT_NE(xattr(d, "system.posix_acl_access").find('\x04'), std::string::npos);
       }},
      {"hardLink",
       false,
       false,
       [](const std::string &d) { ASSERT_EQ(::link(d.c_str(), (d + ".second").c_str()), 0); },
       Clone::SkipReason::hardLinked,
       {}},
      {"folderSwappedForALink", false, false,
       [above, inode](const std::string &d) {
         struct stat st {};
         ASSERT_EQ(::lstat(d.c_str(), &st), 0);
         *inode = st.st_ino;
         ASSERT_EQ(::rename(above(d).c_str(), (above(d) + ".moved").c_str()), 0);
         ASSERT_EQ(::symlink((above(d) + ".moved").c_str(), above(d).c_str()), 0);
       },
       Clone::SkipReason::changed,
       [moved, inode](const std::string &d) {
         struct stat st {};
         ASSERT_EQ(::lstat((moved(d) + "/" + baylark::lastPathComponent(d)).c_str(), &st), 0);
         EXPECT_EQ(st.st_ino, *inode);
         EXPECT_EQ(baylark::listFolder(moved(d)).value_or(std::vector<std::string>{}).size(), 2u)
             << "no temporary file";
       },
       true},
  };
}

class Metadata : public ::testing::TestWithParam<std::tuple<VolumeType, bool>> {};

TEST_P(Metadata, EachCaseIsKeptOrSkippedWithItsReason) {
  const auto [type, inPlace] = GetParam();
  BL_LOOP_VOLUME_OR_SKIP(volume, type, 300 << 20);
  const std::string data = content(1500000, 9);
  for (const auto &row : metadataRows()) {
    if ((row.btrfsOnly && type != VolumeType::btrfs) || (row.deeper && inPlace))
      continue;
    SCOPED_TRACE(row.name);
    const std::string folder = *volume / row.name + (row.deeper ? "/in" : "");
    bltest::makeDirs(folder);
    writeFile(folder + "/keeper.bin", data);
    const std::string dupe = folder + "/dupe.bin";
    if (std::string(row.name) == "nodatacow")
      writeNoDataCow(dupe, data);
    else
      writeFile(dupe, data);
    if (row.beforeAnalysis && row.apply)
      row.apply(dupe);
    const auto report = Clone::scan({folder});
    if (row.beforeAnalysis) {
      EXPECT_TRUE(report.groups.empty());
      EXPECT_EQ(report.skipped.count(*row.expected), 1u);
      continue;
    }
    ASSERT_EQ(report.groups.size(), 1u);
    // Either copy may be the keeper: the row acts on the one to be replaced.
    const std::string target = report.groups[0].duplicates[0].path;
    const std::string keeper = report.groups[0].keeper.path;
    if (row.apply)
      row.apply(target);
    FileStatus before;
    ASSERT_EQ(baylark::liveCloneSystem().status(target, before), 0);
    const auto result = Clone::replace(report.groups, false, {}, {}, systemFor(inPlace));
    ASSERT_EQ(result.outcomes.size(), 1u);
    const auto &outcome = result.outcomes[0];
    if (row.expected) {
      EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::skipped);
      EXPECT_EQ(outcome.reason, row.expected);
    } else {
      EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::replaced)
          << outcome.message.value_or("");
      FileStatus after;
      ASSERT_EQ(baylark::liveCloneSystem().status(target, after), 0);
      EXPECT_EQ(after.mode, before.mode);
      EXPECT_EQ(after.modified, before.modified);
      EXPECT_EQ(after.inode == before.inode, inPlace);
    }
    if (row.verify)
      row.verify(target);
    EXPECT_TRUE(readFile(target) == data);
    EXPECT_TRUE(readFile(keeper) == data);
    // Let the volume go.
    int flags = 0;
    const int fd = ::open(target.c_str(), O_RDONLY);
    ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  }
}

// Each volume type, in place and through the swap.
const auto volumesAndPaths =
    ::testing::Combine(::testing::Values(VolumeType::xfs, VolumeType::btrfs), ::testing::Bool());
std::string volumeAndPathName(const ::testing::TestParamInfo<std::tuple<VolumeType, bool>> &info) {
  return std::string(bltest::volumeTypeName(std::get<0>(info.param))) +
         (std::get<1>(info.param) ? "InPlace" : "Swap");
}

INSTANTIATE_TEST_SUITE_P(Volumes, Metadata, volumesAndPaths, volumeAndPathName);

// --- compression's own cases ----------------------------------------------------------------

std::string compsize(const std::string &path) {
  baylark::ProcessRequest request;
  request.executable = "/usr/sbin/compsize";
  request.arguments = {path};
  int error = 0;
  const auto run = baylark::runProcess(request, &error);
  return run ? run->output : "";
}

int inodeFlags(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  ::close(fd);
  return flags;
}

// Each file as the pre-checks see it, then what the run did and what the file still carries.
struct PrecheckRow {
  const char *name;
  // Makes `path` (in the test's folder, whose path is given) holding `text`.
  std::function<void(const std::string &folder, const std::string &path, const std::string &text)>
      make;
  std::optional<Compression::SkipReason> reason; // nothing: compressed
  std::function<void(const std::string &path)> verify;
};

TEST_F(CompressionSafety, ZstdIsAskedForAndSharedOrNoDataCowFilesAreSkipped) {
  using Reason = Compression::SkipReason;
  const std::vector<PrecheckRow> rows{
      {"plain.txt", [](auto &, auto &path, auto &text) { writeFile(path, text); }, std::nullopt,
       [](const std::string &path) {
         EXPECT_EQ(xattr(path, "btrfs.compression"), "zstd");
         const std::string sizes = compsize(path);
         EXPECT_NE(sizes.find("zstd"), std::string::npos) << sizes;
         EXPECT_EQ(sizes.find("zlib"), std::string::npos) << sizes;
       }},
      {"shared.txt",
       [](auto &folder, auto &path, auto &text) {
         writeFile(path, text);
         runTool("/usr/bin/cp", {"--reflink=always", path, folder + "/copy.txt"});
       },
       Reason::sharedBlocks,
       [](const std::string &path) { EXPECT_EQ(xattr(path, "btrfs.compression"), "<none>"); }},
      {"nocow.txt", [](auto &, auto &path, auto &text) { writeNoDataCow(path, text); },
       Reason::protectedFlags,
       [](const std::string &path) { EXPECT_EQ(xattr(path, "btrfs.compression"), "<none>"); }},
      // "Do not compress", by the flag (chattr +m) or the property: the mark stays as it is.
      {"nocompress.txt",
       [](auto &, auto &path, auto &text) {
         writeFile(path, text);
         ASSERT_EQ(setInodeFlags(path, FS_NOCOMP_FL), 0);
       },
       Reason::protectedFlags,
       [](const std::string &path) {
         EXPECT_TRUE(inodeFlags(path) & FS_NOCOMP_FL);
         EXPECT_FALSE(inodeFlags(path) & FS_COMPR_FL);
         EXPECT_EQ(xattr(path, "btrfs.compression"), "<none>");
       }},
      {"compressionno.txt",
       [](auto &, auto &path, auto &text) {
         writeFile(path, text);
         ASSERT_EQ(::lsetxattr(path.c_str(), "btrfs.compression", "no", 2, 0), 0);
       },
       Reason::protectedFlags,
       [](const std::string &path) { EXPECT_EQ(xattr(path, "btrfs.compression"), "no"); }},
      // A file in a read-only snapshot, on a volume mounted writable.
      {"snapshot/file.txt",
       [](auto &folder, auto &, auto &text) {
         runTool("/usr/bin/btrfs", {"-q", "subvolume", "create", folder + "/live"});
         writeFile(folder + "/live/file.txt", text);
         runTool("/usr/bin/btrfs",
                 {"-q", "subvolume", "snapshot", "-r", folder + "/live", folder + "/snapshot"});
         ::unlink((folder + "/live/file.txt").c_str());
       },
       Reason::unsupportedVolume,
       {}},
  };
  const std::string text = bltest::compressibleText(3 << 20);
  std::vector<std::string> paths;
  for (const auto &row : rows) {
    paths.push_back(at(row.name));
    row.make(folder(), paths.back(), text);
  }
  ::sync();
  const auto plan = Compression::analyze({folder()}, 0, {}, 0, {}, {});
  ASSERT_EQ(plan.candidates.size(), 1u) << "only the plain file";
  EXPECT_EQ(plan.candidates[0].path, at("plain.txt"));
  const auto result = Compression::runOnPaths(paths, 0, {}, {});
  ASSERT_EQ(result.files.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto &file = result.files[i];
    if (rows[i].reason) {
      EXPECT_EQ(file.reason, rows[i].reason) << file.message.value_or("");
    } else {
      EXPECT_EQ(file.outcome, Compression::Outcome::compressed) << file.message.value_or("");
      EXPECT_LT(file.allocatedAfter, file.allocatedBefore);
    }
    if (rows[i].verify)
      rows[i].verify(paths[i]);
    EXPECT_TRUE(readFile(paths[i]) == text);
  }
  EXPECT_TRUE(readFile(at("copy.txt")) == text);
}

// A folder above the file swapped for a link to where it went, between the analysis and the
// run: the swap is refused, and the file there keeps its inode, its bytes and its flags.
TEST_F(CompressionSafety, AFolderSwappedForALinkSinceTheAnalysisIsRefused) {
  const std::string docs = at("docs"), moved = at("docs.moved/in");
  bltest::makeDirs(docs + "/in");
  const std::string text = bltest::compressibleText(2 << 20);
  writeFile(docs + "/in/notes.txt", text);
  ::sync();
  const auto plan = Compression::analyze({docs}, 0, {}, 0, {}, {});
  ASSERT_EQ(plan.candidates.size(), 1u);
  struct stat before {};
  ASSERT_EQ(::lstat((docs + "/in/notes.txt").c_str(), &before), 0);
  ASSERT_EQ(::rename(docs.c_str(), at("docs.moved").c_str()), 0);
  ASSERT_EQ(::symlink(at("docs.moved").c_str(), docs.c_str()), 0);
  const auto &candidate = plan.candidates[0];
  const std::vector<Compression::Item> items{
      {candidate.path,
       Compression::Expected{candidate.device, candidate.inode, candidate.logicalBytes,
                             candidate.modified},
       candidate.folderRoad}};
  const auto result = Compression::performRun(
      Compression::Mode::compress, items, 0, [] { return false; }, {}, {}, swappingServices());
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.files[0].reason, Compression::SkipReason::changed);
  EXPECT_NE(result.files[0].message.value_or("").find("link"), std::string::npos)
      << result.files[0].message.value_or("");
  struct stat after {};
  ASSERT_EQ(::lstat((moved + "/notes.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(readFile(moved + "/notes.txt") == text);
  EXPECT_FALSE(inodeFlags(moved + "/notes.txt") & FS_COMPR_FL);
  EXPECT_EQ(baylark::listFolder(moved).value_or(std::vector<std::string>{}),
            std::vector<std::string>{"notes.txt"});
}

// The compression swap as an ordinary user, whose read-only files refuse compression in place:
// the copy takes every part of the file's metadata, whatever the order they need.
struct UserMetadataRow {
  const char *name;
  mode_t mode;
  std::map<std::string, std::string> xattrs;
};

// Hands `folder` over to the user nobody, with a data folder `data` of nobody's in it, every
// folder above passable by all (temporary folders are private); nobody's account.
const passwd *handToNobody(const std::string &folder, const std::string &data) {
  const passwd *nobody = ::getpwnam("nobody");
  EXPECT_NE(nobody, nullptr);
  if (!nobody)
    return nullptr;
  bltest::makeDirs(data);
  for (std::string above = folder; above.size() > 1; above = baylark::parentFolder(above)) {
    struct stat facts {};
    if (::stat(above.c_str(), &facts) == 0 && !(facts.st_mode & S_IXOTH))
      ::chmod(above.c_str(), (facts.st_mode & 07777) | S_IXGRP | S_IXOTH);
  }
  EXPECT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(::chown(data.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  return nobody;
}

TEST_F(CompressionSafety, MetadataIsKeptForAnOrdinaryUser) {
  const std::vector<UserMetadataRow> rows{
      {"readOnlyWithUserXattr", 0444, {{"user.note", "kept"}}},
      {"writableWithUserXattrs", 0640, {{"user.a", "1"}, {"user.b", ""}}},
  };
  const std::string data = at("data");
  const passwd *nobody = handToNobody(folder(), data);
  ASSERT_NE(nobody, nullptr);
  const std::string text = bltest::compressibleText(2 << 20);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = at(row.name);
    writeFile(path, text);
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const auto &[name, value] : row.xattrs)
      ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    const auto answer = bltest::asNobody([&] {
      // The run state of an ordinary user lies in that user's data folder.
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
      const auto result = Compression::runOnPaths({path}, 0, {}, {});
      if (result.files.size() != 1 || result.files[0].outcome != Compression::Outcome::compressed) {
        const auto &file = result.files[0];
        std::fprintf(stderr, "%s\n",
                     file.message ? file.message->c_str()
                                  : std::string(Compression::rawValue(*file.reason)).c_str());
        return false;
      }
      return true;
    });
    ASSERT_TRUE(answer.has_value()) << "the drop to nobody failed";
    EXPECT_TRUE(*answer) << "compressed through the swap";
    struct stat facts {};
    ASSERT_EQ(::lstat(path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, row.mode);
    EXPECT_EQ(facts.st_uid, nobody->pw_uid);
    for (const auto &[name, value] : row.xattrs)
      EXPECT_EQ(xattr(path, name.c_str()), value) << name;
    EXPECT_TRUE(Compression::isCompressed(path));
    EXPECT_TRUE(readFile(path) == text);
  }
  EXPECT_EQ(temporaryNames(folder()), std::vector<std::string>{});
}

// The saving of a run without administrator rights, which cannot read a compressed file's size
// on disk: estimated from the file's bytes and said to be, never 0. Run as root it is measured.
struct SavingRow {
  const char *name;
  mode_t mode; // 0444: the file refuses compression in place, and the swap runs
  bool asNobody;
};

TEST_F(CompressionSafety, AnUnmeasuredSavingIsEstimatedAndSaidToBe) {
  const std::vector<SavingRow> rows{
      {"inPlaceAsAUser", 0644, true},
      {"swapAsAUser", 0444, true},
      {"inPlaceAsRoot", 0644, false},
  };
  const std::string data = at("data");
  const passwd *nobody = handToNobody(folder(), data);
  ASSERT_NE(nobody, nullptr);
  const std::string text = bltest::compressibleText(2 << 20);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = at(std::string(row.name) + ".txt");
    writeFile(path, text);
    if (row.asNobody) {
      ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    // Checks a run's one file and says what differs.
    const auto expect = [&](const Compression::CompressionResult &result, Compression::Outcome want,
                            bool estimated) {
      if (result.files.size() != 1)
        return false;
      const auto &file = result.files[0];
      const bool saved =
          want == Compression::Outcome::compressed ? file.savedBytes() > 0 : file.savedBytes() < 0;
      const bool ok = file.outcome == want && saved &&
                      file.savingEstimated.value_or(false) == estimated &&
                      (want != Compression::Outcome::compressed ||
                       (result.record.entries.size() == 1 &&
                        result.record.entries[0].savingEstimated == file.savingEstimated));
      if (!ok)
        std::fprintf(stderr, "%s: %s before %lld after %lld estimated %d %s\n", file.path.c_str(),
                     std::string(Compression::rawValue(file.outcome)).c_str(),
                     static_cast<long long>(file.allocatedBefore),
                     static_cast<long long>(file.allocatedAfter),
                     file.savingEstimated.value_or(false), file.message.value_or("").c_str());
      return ok;
    };
    const auto compressAndBack = [&] {
      return expect(Compression::runOnPaths({path}, 0, {}, {}), Compression::Outcome::compressed,
                    row.asNobody) &&
             expect(Compression::decompressOnPaths({path}, {}, {}),
                    Compression::Outcome::decompressed, row.asNobody);
    };
    if (row.asNobody) {
      const auto answer = bltest::asNobody([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        return compressAndBack();
      });
      ASSERT_TRUE(answer.has_value()) << "the drop to nobody failed";
      EXPECT_TRUE(*answer);
    } else {
      EXPECT_TRUE(compressAndBack());
    }
    EXPECT_TRUE(readFile(path) == text);
  }
  EXPECT_EQ(temporaryNames(folder()), std::vector<std::string>{});
}

// --- the records' folder under a umask of 002 ------------------------------------------------

struct TrustRow {
  const char *name;
  std::function<gid_t()> group; // of the home and the folders in it above the records
  bool trusted;
};

// Each road that swaps, and undo, which always swaps: under a umask of 002 the folders above the
// records are writable to the user's group, which only the user's own private group may be.
TEST_F(CompressionSafety, TheRecordsAreTrustedBelowTheUsersPrivateGroupAlone) {
  ASSERT_TRUE(baylark::isPrivateGroupOf(::getegid(), ::geteuid(), baylark::systemAccounts()))
      << "this test runs as a user whose primary group is private, as root's is";
  const std::vector<TrustRow> rows{
      {"privateGroup", [] { return ::getegid(); }, true},
      {"groupWithAnotherMember", bltest::groupWithAnotherMember, false},
  };
  const mode_t umask = ::umask(002);
  for (const TrustRow &row : rows) {
    SCOPED_TRACE(row.name);
    bltest::ScopedFakeHome home;
    const gid_t group = row.group();
    for (const std::string &above :
         {home.path(), home.path() + "/.local", home.path() + "/.local/share"}) {
      ASSERT_EQ(::chown(above.c_str(), static_cast<uid_t>(-1), group), 0);
      ASSERT_EQ(::chmod(above.c_str(), 0775), 0);
    }
    const std::string files = at(row.name);
    bltest::makeDirs(files);
    const std::string data = content(1200000, 4), text = bltest::compressibleText(2 << 20);
    writeFile(files + "/a.bin", data);
    writeFile(files + "/b.bin", data);
    writeFile(files + "/notes.txt", text);
    // The message names the folder and why.
    const auto refusedFor = [&](const std::optional<std::string> &message) {
      const std::string why = "could not record the swap: the swap records' folder ";
      EXPECT_TRUE(message.value_or("").starts_with(why)) << message.value_or("");
      EXPECT_NE(message.value_or("").find("the folder " + home.path() +
                                          " above it may be changed by other users of group " +
                                          ::getgrgid(group)->gr_name),
                std::string::npos)
          << message.value_or("");
    };

    const auto report = Clone::scan({files});
    ASSERT_EQ(report.groups.size(), 1u);
    const auto cloned = Clone::replace(report.groups, false, {}, {}, systemFor(false));
    ASSERT_EQ(cloned.outcomes.size(), 1u);
    const auto swapped = swapRun({files + "/notes.txt"});
    ASSERT_EQ(swapped.files.size(), 1u);
    if (row.trusted) {
      EXPECT_EQ(cloned.outcomes[0].status, Clone::FileOutcome::Status::replaced)
          << cloned.outcomes[0].message.value_or("");
      EXPECT_EQ(swapped.files[0].outcome, Compression::Outcome::compressed)
          << swapped.files[0].message.value_or("");
    } else {
      EXPECT_EQ(cloned.outcomes[0].status, Clone::FileOutcome::Status::failed);
      refusedFor(cloned.outcomes[0].message);
      EXPECT_EQ(swapped.files[0].outcome, Compression::Outcome::failed);
      refusedFor(swapped.files[0].message);
      // In place, which records nothing, so that undo has something to undo.
      ASSERT_EQ(Compression::runOnPaths({files + "/notes.txt"}, 0, {}, {}).files[0].outcome,
                Compression::Outcome::compressed);
    }
    const auto undone = Compression::decompressOnPaths({files + "/notes.txt"}, {}, {});
    ASSERT_EQ(undone.files.size(), 1u);
    if (row.trusted) {
      EXPECT_EQ(undone.files[0].outcome, Compression::Outcome::decompressed)
          << undone.files[0].message.value_or("");
    } else {
      EXPECT_EQ(undone.files[0].outcome, Compression::Outcome::failed);
      refusedFor(undone.files[0].message);
    }
    EXPECT_EQ(Compression::isCompressed(files + "/notes.txt"), !row.trusted);
    EXPECT_TRUE(readFile(files + "/a.bin") == data);
    EXPECT_TRUE(readFile(files + "/b.bin") == data);
    EXPECT_TRUE(readFile(files + "/notes.txt") == text);
    EXPECT_EQ(temporaryNames(files), std::vector<std::string>{});
    EXPECT_EQ(ledgerEntries(), std::vector<std::string>{});
  }
  ::umask(umask);
}

// --- a file saved anew at the name right after the exchange ----------------------------------

// The refusing volume, the duplicate saved anew the moment after the first exchange, or the
// moment before it.
class SavingSystem : public RefusingSystem {
public:
  SavingSystem(std::string path, bool before) : path_(std::move(path)), before_(before) {}
  int exchange(int folder, const std::string &first, const std::string &second) override {
    if (before_ && exchanges_ == 0)
      saveAnew(path_);
    const int result = RefusingSystem::exchange(folder, first, second);
    if (result == 0 && exchanges_++ == 0 && !before_)
      saveAnew(path_);
    return result;
  }

private:
  std::string path_;
  bool before_;
  int exchanges_ = 0;
};

struct SavedAnewRow {
  const char *name;
  VolumeType type;
  bool clone; // else compression, saved just before the step after the exchange
  // Saved after the engine's last look at the file and before its exchange, which takes the save
  // to the temporary name: it gets its name back at once, and nothing of the swap stays.
  bool beforeTheExchange = false;
};

// Whatever the user saved last stays at its name. Saved right after the exchange, the original,
// as it was before the save, is kept at the temporary name, recorded and named until the caller
// takes it, then goes after its days; saved just before it, the save gets its name back at once.
TEST(SavedAnew, AFileSavedAtTheNameAtTheExchangeStaysThere) {
  const std::vector<SavedAnewRow> rows{{"cloneXfs", VolumeType::xfs, true},
                                       {"cloneBtrfs", VolumeType::btrfs, true},
                                       {"compressionBtrfs", VolumeType::btrfs, false},
                                       {"cloneXfsBefore", VolumeType::xfs, true, true},
                                       {"cloneBtrfsBefore", VolumeType::btrfs, true, true},
                                       {"compressionBtrfsBefore", VolumeType::btrfs, false, true}};
  for (const SavedAnewRow &row : rows) {
    SCOPED_TRACE(row.name);
    bltest::ScopedFakeHome home;
    BL_LOOP_VOLUME_OR_SKIP(volume, row.type, 300 << 20);
    std::string path, before, message;
    bool failed = false, changed = false; // or skipped as a file that changed
    if (row.clone) {
      before = content(1200000, 7);
      writeFile(*volume / "a", before);
      writeFile(*volume / "b", before);
      const auto report = Clone::scan({volume->path()});
      ASSERT_EQ(report.groups.size(), 1u);
      path = report.groups[0].duplicates.at(0).path;
      SavingSystem system(path, row.beforeTheExchange);
      const auto result = Clone::replace(report.groups, false, {}, {}, system);
      ASSERT_EQ(result.outcomes.size(), 1u);
      failed = result.outcomes[0].status == Clone::FileOutcome::Status::failed;
      changed = result.outcomes[0].reason == Clone::SkipReason::changed;
      message = result.outcomes[0].message.value_or("");
    } else {
      path = *volume / "notes.txt";
      before = bltest::compressibleText(1 << 20);
      writeFile(path, before);
      Compression::Hooks hooks;
      if (row.beforeTheExchange)
        hooks.beforeExchange = [](const std::string &file, bool back) {
          if (!back)
            saveAnew(file);
        };
      else
        hooks.beforeFinalize = [](const std::string &swapped) { saveAnew(swapped); };
      const auto result = swapRun({path}, hooks);
      ASSERT_EQ(result.files.size(), 1u);
      failed = result.files[0].outcome == Compression::Outcome::failed;
      changed = result.files[0].reason == Compression::SkipReason::changed;
      message = result.files[0].message.value_or("");
    }
    EXPECT_EQ(readFile(path), "saved anew");
    if (row.beforeTheExchange) {
      EXPECT_TRUE(changed) << message;
      EXPECT_NE(message.find("just before the exchange and stays there"), std::string::npos)
          << message;
      EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
      EXPECT_EQ(ledgerEntries(), std::vector<std::string>{}) << "nothing recorded stays";
      continue;
    }
    EXPECT_TRUE(failed) << message;
    const auto hidden = temporaryNames(volume->path());
    ASSERT_EQ(hidden.size(), 1u);
    const std::string temporary = *volume / hidden[0];
    EXPECT_TRUE(readFile(temporary) == before);
    EXPECT_NE(message.find("another file was put at"), std::string::npos) << message;
    EXPECT_NE(message.find(temporary), std::string::npos) << message;
    ASSERT_EQ(ledgerEntries().size(), 1u) << "recorded";

    const double now = static_cast<double>(::time(nullptr));
    const auto told = baylark::swapLedger::settleRecorded(now);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].notice);
    EXPECT_NE(told[0].message.find("another file stands at " + path), std::string::npos)
        << told[0].message;
    baylark::swapLedger::markTold(told, now);
    const auto gone = baylark::swapLedger::settleRecorded(now + 31 * 86400.0);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].fate, baylark::SwapLeftover::Fate::removed) << gone[0].message;
    EXPECT_EQ(readFile(path), "saved anew");
    EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
    EXPECT_EQ(ledgerEntries(), std::vector<std::string>{});
  }
}

// --- a folder moved at the exchange ----------------------------------------------------------

// Renames `folder` away, and puts a link to where it went in its place when asked.
void moveAway(const std::string &folder, bool leaveALink) {
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".moved").c_str()), 0);
  if (leaveALink) {
    ASSERT_EQ(::symlink((folder + ".moved").c_str(), folder.c_str()), 0);
  }
}

// Puts the folder moved away back in its place.
void moveBack(const std::string &folder) {
  ::unlink(folder.c_str());
  ASSERT_EQ(::rename((folder + ".moved").c_str(), folder.c_str()), 0);
}

// The refusing volume, whose swap's folder is moved the moment before its first exchange.
class MovingSystem : public RefusingSystem {
public:
  MovingSystem(std::string folder, bool leaveALink)
      : folder_(std::move(folder)), leaveALink_(leaveALink) {}
  int exchange(int folder, const std::string &first, const std::string &second) override {
    if (exchanges_++ == 0)
      moveAway(folder_, leaveALink_);
    return RefusingSystem::exchange(folder, first, second);
  }

private:
  std::string folder_;
  bool leaveALink_;
  int exchanges_ = 0;
};

// The swap acts in the folder it holds, wherever that went: the outcome and the record name the
// file replaced where it stands now, not where its path no longer leads (or leads through a
// link), for both engines.
TEST_F(CompressionSafety, ASwapWhoseFolderMovedAtTheExchangeNamesTheFileWhereItIs) {
  for (const bool leaveALink : {false, true}) {
    SCOPED_TRACE(leaveALink ? "replacedByALink" : "renamed");
    const std::string docs = at(leaveALink ? "linked" : "renamed"), moved = docs + ".moved";
    bltest::makeDirs(docs);
    const std::string data = content(1200000, 6), text = bltest::compressibleText(2 << 20);
    writeFile(docs + "/a.bin", data);
    writeFile(docs + "/b.bin", data);
    writeFile(docs + "/notes.txt", text);

    const auto report = Clone::scan({docs});
    ASSERT_EQ(report.groups.size(), 1u);
    const std::string dupe = baylark::lastPathComponent(report.groups[0].duplicates[0].path);
    MovingSystem moving(docs, leaveALink);
    const auto cloned = Clone::replace(report.groups, false, {}, {}, moving);
    ASSERT_EQ(cloned.outcomes.size(), 1u);
    EXPECT_EQ(cloned.outcomes[0].status, Clone::FileOutcome::Status::replaced)
        << cloned.outcomes[0].message.value_or("");
    EXPECT_EQ(cloned.outcomes[0].path, moved + "/" + dupe);
    ASSERT_EQ(cloned.record.entries.size(), 1u);
    EXPECT_EQ(cloned.record.entries[0].path, moved + "/" + dupe);
    moveBack(docs);

    Compression::Hooks hooks;
    hooks.beforeExchange = [&](const std::string &, bool back) {
      if (!back)
        moveAway(docs, leaveALink);
    };
    const auto swapped = swapRun({docs + "/notes.txt"}, hooks);
    ASSERT_EQ(swapped.files.size(), 1u);
    EXPECT_EQ(swapped.files[0].outcome, Compression::Outcome::compressed)
        << swapped.files[0].message.value_or("");
    EXPECT_EQ(swapped.files[0].path, moved + "/notes.txt");
    EXPECT_EQ(swapped.record.paths(), std::vector<std::string>{moved + "/notes.txt"});
    EXPECT_TRUE(Compression::isCompressed(moved + "/notes.txt"));

    EXPECT_TRUE(readFile(moved + "/a.bin") == data);
    EXPECT_TRUE(readFile(moved + "/b.bin") == data);
    EXPECT_TRUE(readFile(moved + "/notes.txt") == text);
    EXPECT_EQ(temporaryNames(moved), std::vector<std::string>{});
    EXPECT_EQ(ledgerEntries(), std::vector<std::string>{});
  }
  // A link on the way to the folder made before the run is no move: both swaps stand.
  const std::string real = at("real"), via = at("via");
  bltest::makeDirs(real + "/in");
  ASSERT_EQ(::symlink(real.c_str(), via.c_str()), 0);
  const std::string data = content(1200000, 7);
  writeFile(real + "/in/a.bin", data);
  writeFile(real + "/in/b.bin", data);
  writeFile(real + "/in/notes.txt", bltest::compressibleText(2 << 20));
  const auto report = Clone::scan({via + "/in"});
  ASSERT_EQ(report.groups.size(), 1u);
  const auto cloned = Clone::replace(report.groups, false, {}, {}, systemFor(false));
  EXPECT_EQ(cloned.outcomes[0].status, Clone::FileOutcome::Status::replaced)
      << cloned.outcomes[0].message.value_or("");
  const auto swapped = swapRun({via + "/in/notes.txt"});
  EXPECT_EQ(swapped.files[0].outcome, Compression::Outcome::compressed)
      << swapped.files[0].message.value_or("");
}

// --- orphans of killed runs ------------------------------------------------------------------

void plant(const std::string &path, mode_t mode, const std::string &data = "left behind") {
  writeFile(path, data);
  ::chmod(path.c_str(), mode);
}

TEST_F(CompressionSafety, OnlyOwnOrphansAreRemovedAndNeverAnalysed) {
  const std::string text = bltest::compressibleText(1 << 20);
  writeFile(at("a.txt"), text);
  const std::string ours = at(".a.txt.baylark-1f2e3d.tmp"), notOurMode = at(".b.baylark-99.tmp"),
                    lookalike = at(".c.baylark-xyz.tmp"), clone = at(".baylark-clone-0a1b2c3d");
  plant(ours, 0600, text);
  plant(notOurMode, 0644, text);
  plant(lookalike, 0600, text);
  plant(clone, 0600, text);
  const auto plan = Compression::analyze({folder()}, 0, {}, 0, {}, {});
  // a.txt, the look-alike and the other engine's name; not this engine's temporary files.
  ASSERT_EQ(plan.candidates.size(), 3u);
  const auto result = Compression::runOnPaths({at("a.txt")}, 0, {}, {});
  EXPECT_EQ(result.files[0].outcome, Compression::Outcome::compressed);
  EXPECT_FALSE(baylark::pathExists(ours));
  EXPECT_TRUE(baylark::pathExists(notOurMode));
  EXPECT_TRUE(baylark::pathExists(lookalike));
  EXPECT_TRUE(baylark::pathExists(clone)) << "the other engine's name";
}

TEST(CloneOrphans, OnlyOwnOrphansAreRemovedAndNeverAnalysed) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::xfs, 300 << 20);
  const std::string data = content(1200000, 3);
  writeFile(*volume / "a", data);
  writeFile(*volume / "b", data);
  const std::string ours = *volume / ".baylark-clone-0a1b2c3d",
                    notOurMode = *volume / ".baylark-clone-11111111",
                    otherUser = *volume / ".baylark-clone-22222222",
                    otherName = *volume / ".a.baylark-1f.tmp";
  plant(ours, 0600, data);
  plant(notOurMode, 0644, data);
  plant(otherUser, 0600, data);
  ASSERT_EQ(::chown(otherUser.c_str(), 1234, 1234), 0);
  plant(otherName, 0600, data);
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].fileCount(), 3) << "a, b and the compression engine's name";
  Clone::replace(report.groups, false, {});
  EXPECT_FALSE(baylark::pathExists(ours));
  EXPECT_TRUE(baylark::pathExists(notOurMode));
  EXPECT_TRUE(baylark::pathExists(otherUser));
  EXPECT_TRUE(baylark::pathExists(otherName));
}

// --- records of killed runs whose volume changed since ------------------------------------

// A folder in a btrfs subvolume deleted since a killed run: the volume is mounted where it was
// and the folder is gone from it. Told until taken, then forgotten.
TEST(KilledRunRecords, AFolderInADeletedSubvolumeIsGoneFromItsVolume) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::btrfs, 160 << 20);
  const std::string subvolume = *volume / "sub", folder = subvolume + "/in";
  runTool("/usr/bin/btrfs", {"-q", "subvolume", "create", subvolume});
  bltest::makeDirs(folder);
  writeFile(folder + "/file", "the copy");
  writeFile(folder + "/.file.baylark-1a.tmp", "the copy");
  bltest::recordAsAKilledRun({folder, ".file.baylark-1a.tmp", "file",
                              bltest::keyOf(folder + "/file"), bltest::digestOf("the copy")});
  runTool("/usr/bin/btrfs", {"-q", "subvolume", "delete", subvolume});
  const auto told = baylark::swapLedger::settleRecorded();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].message.find(folder + " is gone"), std::string::npos) << told[0].message;
  ASSERT_TRUE(told[0].notice);
  EXPECT_TRUE(told[0].notice->forget);
  baylark::swapLedger::markTold(told);
  EXPECT_TRUE(baylark::swapLedger::settleRecorded().empty());
  EXPECT_EQ(ledgerEntries(), std::vector<std::string>{});
}

// What a tool prints, trimmed; nothing when it fails.
std::optional<std::string> toolOutput(const std::string &tool,
                                      const std::vector<std::string> &arguments) {
  baylark::ProcessRequest request;
  request.executable = tool;
  request.arguments = arguments;
  int error = 0;
  const auto run = baylark::runProcess(request, &error);
  if (!run || run->status != 0)
    return std::nullopt;
  std::string output = run->output;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
    output.pop_back();
  return output;
}

// XFS images attached to one loop device in turn and mounted at one place: each shows there with
// the same device number. The device is shared with every process of the machine: while another
// holds it, the next image waits for it.
class OneLoopDevice {
public:
  explicit OneLoopDevice(const std::string &mountPoint) : mountPoint_(mountPoint) {}
  ~OneLoopDevice() { detach(); }
  // Attaches `image` to the device used before (the first time, to any free one) and mounts it;
  // false, the test failed with why, where that cannot be done.
  bool mount(const std::string &image) {
    std::string why;
    device_ = bltest::LoopDevice::attach(image, &why, number_);
    if (!device_) {
      ADD_FAILURE() << why;
      return false;
    }
    number_ = device_->number();
    mounted_ =
        toolOutput("/usr/bin/mount", {"-t", "xfs", device_->path(), mountPoint_}).has_value();
    EXPECT_TRUE(mounted_) << "mount " << device_->path();
    return mounted_;
  }
  void detach() {
    if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0)
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
    mounted_ = false;
    device_.reset();
  }

private:
  std::string mountPoint_;
  std::optional<int> number_;
  std::unique_ptr<bltest::LoopDevice> device_;
  bool mounted_ = false;
};

// A volume unmounted since a killed run, and another volume of the same device number mounted
// at its place: the record's volume is away, not its folder gone. Mounted there again, the
// record leads to its leftover.
TEST(KilledRunRecords, AnotherVolumeOfTheSameDeviceAtItsPlaceLeavesTheRecordForItsOwn) {
  if (const auto cannot = LoopVolume::unavailable(VolumeType::xfs))
    GTEST_SKIP() << *cannot;
  bltest::TempDir dir;
  const std::string own = dir / "own.img", other = dir / "other.img", place = dir / "mnt";
  bltest::makeDirs(place);
  for (const std::string &image : {own, other}) {
    runTool("/usr/bin/truncate", {"-s", "300M", image});
    runTool("/usr/sbin/mkfs.xfs", {"-q", "-f", image});
  }
  OneLoopDevice loop(place);
  ASSERT_TRUE(loop.mount(own));
  const std::string folder = place + "/in";
  bltest::makeDirs(folder);
  writeFile(folder + "/file", "the copy");
  writeFile(folder + "/.file.baylark-1a.tmp", "the copy");
  bltest::recordAsAKilledRun({folder, ".file.baylark-1a.tmp", "file",
                              bltest::keyOf(folder + "/file"), bltest::digestOf("the copy")});
  struct stat ownVolume {};
  ASSERT_EQ(::stat(place.c_str(), &ownVolume), 0);
  loop.detach();
  ASSERT_TRUE(loop.mount(other));
  struct stat otherVolume {};
  ASSERT_EQ(::stat(place.c_str(), &otherVolume), 0);
  ASSERT_EQ(otherVolume.st_dev, ownVolume.st_dev) << "one device number, two volumes";

  for (int run = 0; run < 2; ++run) {
    const auto away = baylark::swapLedger::settleRecorded();
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].fate, baylark::SwapLeftover::Fate::kept);
    EXPECT_NE(away[0].message.find("not where it was"), std::string::npos) << away[0].message;
    EXPECT_FALSE(away[0].notice);
    baylark::swapLedger::markTold(away);
    EXPECT_EQ(bltest::recordFiles().size(), 1u) << "kept for its own volume";
  }
  loop.detach();
  // Its own volume is told by its device too: on another loop device it would still be away.
  ASSERT_TRUE(loop.mount(own));
  const auto back = baylark::swapLedger::settleRecorded();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fate, baylark::SwapLeftover::Fate::removed) << back[0].message;
  EXPECT_EQ(readFile(folder + "/file"), "the copy");
  EXPECT_EQ(ledgerEntries(), std::vector<std::string>{});
}

// A byte copy of the volume made before a swap, mounted at its place on its device while its
// own volume is away: every identity the record keeps matches there, and the temporary file is
// not there. The record is told before it goes, and until that is taken it stays: its own
// volume back, it leads to the original kept there.
TEST(KilledRunRecords, AByteCopyOfTheVolumeAtItsPlaceIsToldBeforeTheRecordGoes) {
  if (const auto cannot = LoopVolume::unavailable(VolumeType::xfs))
    GTEST_SKIP() << *cannot;
  bltest::TempDir dir;
  const std::string own = dir / "own.img", copy = dir / "copy.img", place = dir / "mnt";
  bltest::makeDirs(place);
  runTool("/usr/bin/truncate", {"-s", "300M", own});
  runTool("/usr/sbin/mkfs.xfs", {"-q", "-f", own});
  OneLoopDevice loop(place);
  ASSERT_TRUE(loop.mount(own));
  const std::string folder = place + "/in", path = folder + "/file",
                    hidden = folder + "/.file.baylark-1a.tmp";
  bltest::makeDirs(folder);
  writeFile(path, "as it was");
  loop.detach();
  runTool("/usr/bin/cp", {"--sparse=always", own, copy});
  ASSERT_TRUE(loop.mount(own));
  // The swap, killed after its exchange; the file written to since.
  writeFile(hidden, "as it was");
  baylark::swapLedger::Swap swap{folder, ".file.baylark-1a.tmp", "file", bltest::keyOf(path),
                                 bltest::digestOf("as it was")};
  swap.temporary = baylark::identityAt(AT_FDCWD, hidden);
  ASSERT_EQ(::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE), 0);
  bltest::recordAsAKilledRun(swap);
  writeFile(path, "as it was, and more");
  loop.detach();
  ASSERT_TRUE(loop.mount(copy));

  for (int run = 0; run < 2; ++run) {
    const auto onTheCopy = baylark::swapLedger::settleRecorded();
    ASSERT_EQ(onTheCopy.size(), 1u);
    EXPECT_EQ(onTheCopy[0].fate, baylark::SwapLeftover::Fate::kept);
    EXPECT_NE(onTheCopy[0].message.find("is no longer at " + hidden), std::string::npos)
        << onTheCopy[0].message;
    ASSERT_TRUE(onTheCopy[0].notice);
    EXPECT_TRUE(onTheCopy[0].notice->forget);
    EXPECT_EQ(bltest::recordFiles().size(), 1u) << "kept until it is taken";
  }
  loop.detach();
  ASSERT_TRUE(loop.mount(own));
  const auto back = baylark::swapLedger::settleRecorded();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fate, baylark::SwapLeftover::Fate::kept) << back[0].message;
  EXPECT_NE(back[0].message.find(hidden + " holds " + path), std::string::npos) << back[0].message;
  EXPECT_EQ(readFile(path), "as it was, and more");
  EXPECT_EQ(readFile(hidden), "as it was");
}

// --- kill -9 at random moments ---------------------------------------------------------------

constexpr int killsPerEngine = 24;

// A run's caller takes what the run told it, as the application does: a notice not taken is
// told again by the next run, and its record stays until then.
template <class Result> void takeNotices(const Result &result) {
  baylark::swapLedger::markTold(result.leftovers);
}

// Runs `work` in a child and kills it after a random pause, again and again; then once to the
// end in this process.
void killRepeatedly(const std::function<void()> &work, int maximumMicroseconds) {
  std::mt19937 random(39);
  std::uniform_int_distribution<int> pause(0, maximumMicroseconds);
  for (int kill = 0; kill < killsPerEngine; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      work();
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(pause(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  work();
}

struct KillRow {
  const char *name;
  VolumeType type;
  bool inPlace;
  mode_t mode;
  // A writer holds one duplicate, and a run is killed right after its exchange: what the writer
  // writes then goes into the original under its hidden name.
  bool writerAfterTheExchange = false;
};
void PrintTo(const KillRow &row, std::ostream *out) { *out << row.name; }

// The refusing volume, and a kill the moment the first exchange is made.
class KilledAtTheExchange : public RefusingSystem {
public:
  int exchange(int folder, const std::string &first, const std::string &second) override {
    const int result = RefusingSystem::exchange(folder, first, second);
    if (result == 0)
      ::raise(SIGKILL);
    return result;
  }
};

class KilledRuns : public ::testing::TestWithParam<KillRow> {};

TEST_P(KilledRuns, CloneRunKilledAnywhereLosesNothingAndLeavesNothing) {
  const KillRow &row = GetParam();
  BL_LOOP_VOLUME_OR_SKIP(volume, row.type, 400 << 20);
  std::map<std::string, std::string> files;
  for (int group = 0; group < 4; ++group) {
    const std::string data = content(2000000 + group * 4096, static_cast<char>(group));
    for (int copy = 0; copy < 6; ++copy) {
      const std::string path = *volume / ("g" + std::to_string(group) + "c" + std::to_string(copy));
      writeFile(path, data);
      ::chmod(path.c_str(), row.mode);
      files[path] = data;
    }
  }
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 4u);
  if (row.writerAfterTheExchange) {
    auto first = report.groups[0];
    first.duplicates.resize(1);
    const std::string target = first.duplicates[0].path;
    LateWriter writer(target, "written later");
    ASSERT_TRUE(writer.opened());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KilledAtTheExchange system;
      Clone::replace({first}, false, {}, {}, system);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed at the exchange";
    ASSERT_EQ(temporaryNames(volume->path()).size(), 1u) << "the original under its hidden name";
    ASSERT_TRUE(writer.finish());
    files[target] = writer.written(files[target]);
  }
  auto &system = systemFor(row.inPlace);
  killRepeatedly([&] { takeNotices(Clone::replace(report.groups, false, {}, {}, system)); }, 60000);
  for (const auto &[path, data] : files)
    EXPECT_TRUE(readFile(path) == data) << path;
  EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
  EXPECT_EQ(ledgerEntries(), std::vector<std::string>{})
      << "every record settled, none half-written";
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, KilledRuns,
    ::testing::Values(KillRow{"xfsSwap", VolumeType::xfs, false, 0600},
                      KillRow{"xfsInPlace", VolumeType::xfs, true, 0600},
                      KillRow{"btrfsSwap", VolumeType::btrfs, false, 0600},
                      KillRow{"btrfsInPlace", VolumeType::btrfs, true, 0600},
                      KillRow{"xfsSwap0644Writer", VolumeType::xfs, false, 0644, true},
                      KillRow{"xfsSwap0444Writer", VolumeType::xfs, false, 0444, true},
                      KillRow{"btrfsSwap0644Writer", VolumeType::btrfs, false, 0644, true},
                      KillRow{"btrfsSwap0444Writer", VolumeType::btrfs, false, 0444, true}),
    [](const auto &info) { return std::string(info.param.name); });

struct CompressionKillRow {
  const char *name;
  bool swap; // else in place first, as the system runs it
  mode_t mode;
  bool writerAfterTheExchange = false;
};
void PrintTo(const CompressionKillRow &row, std::ostream *out) { *out << row.name; }

class CompressionKilledRuns : public bltest::BtrfsVolumeTest,
                              public ::testing::WithParamInterface<CompressionKillRow> {};

TEST_P(CompressionKilledRuns, RunKilledAnywhereLosesNothingAndLeavesNothing) {
  const CompressionKillRow &row = GetParam();
  std::map<std::string, std::string> files;
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) {
    const std::string path = at("f" + std::to_string(i) + ".txt");
    files[path] = bltest::compressibleText(1 << 20, i);
    writeFile(path, files[path]);
    ::chmod(path.c_str(), row.mode);
    paths.push_back(path);
  }
  const auto run = [&](const std::vector<std::string> &which, const Compression::Hooks &hooks) {
    return row.swap ? swapRun(which, hooks) : Compression::runOnPaths(which, 0, {}, {});
  };
  if (row.writerAfterTheExchange) {
    const std::string target = paths[0];
    LateWriter writer(target, "written later", LateWriter::Hold::descriptor, false);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Compression::Hooks hooks;
      hooks.beforeSwap = [&writer](const std::string &) { writer.hold(); };
      hooks.beforeFinalize = [](const std::string &) { ::raise(SIGKILL); };
      run({target}, hooks);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed after the exchange";
    ASSERT_EQ(temporaryNames(folder()).size(), 1u) << "the original under its hidden name";
    ASSERT_TRUE(writer.finish());
    files[target] = writer.written(files[target]);
  }
  killRepeatedly([&] { takeNotices(run(paths, {})); }, 30000);
  for (const auto &[path, data] : files) {
    EXPECT_TRUE(readFile(path) == data) << path;
    EXPECT_TRUE(Compression::isCompressed(path)) << path;
  }
  EXPECT_EQ(temporaryNames(folder()), std::vector<std::string>{});
  EXPECT_EQ(ledgerEntries(), std::vector<std::string>{})
      << "every record settled, none half-written";
}

INSTANTIATE_TEST_SUITE_P(Runs, CompressionKilledRuns,
                         ::testing::Values(CompressionKillRow{"inPlace", false, 0644},
                                           CompressionKillRow{"swap0644Writer", true, 0644, true},
                                           CompressionKillRow{"swap0444Writer", true, 0444, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the in-use check: one walk of /proc per block ------------------------------------------

class CountingSystem : public baylark::CloneSystem {
public:
  int walks = 0;
  std::set<baylark::FileKey> open;
  std::set<baylark::FileKey> openElsewhere(const std::set<baylark::FileKey> &keys) override {
    ++walks;
    std::set<baylark::FileKey> found;
    for (const auto &key : keys)
      if (open.count(key))
        found.insert(key);
    return found;
  }
  bool isOpenElsewhere(const baylark::FileKey &key) override { return openElsewhere({key}).size(); }
};

TEST(InUseCheck, OneWalkOfProcAnswersABlockOfDuplicates) {
  Clone::DuplicateGroup group;
  group.keeper.path = "/nonexistent/keeper";
  for (uint64_t i = 0; i < 130; ++i) {
    Clone::DuplicateFile file;
    file.path = "/nonexistent/d" + std::to_string(i);
    file.stamp.device = 7;
    file.stamp.inode = 1000 + i;
    group.duplicates.push_back(file);
  }
  CountingSystem system;
  system.open = {{7, 1005}, {7, 1100}};
  const auto result = Clone::replace({group}, true, {}, {}, system);
  ASSERT_EQ(result.outcomes.size(), 130u);
  EXPECT_LE(system.walks, 3) << "130 duplicates in blocks of 64";
  EXPECT_EQ(result.outcomes[5].reason, Clone::SkipReason::inUse);
  EXPECT_EQ(result.outcomes[100].reason, Clone::SkipReason::inUse);
  EXPECT_EQ(result.outcomes[6].reason, Clone::SkipReason::keeperChanged);
}

} // namespace

// --- a full volume ---------------------------------------------------------------------------

// Writes until the volume has no room left.
void fill(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string block = content(1 << 20, 1);
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::fsync(fd);
  ::close(fd);
}

TEST(FullVolume, BothEnginesLoseNothingAndLeaveNothing) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::btrfs, 160 << 20);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 6; ++i) {
    const std::string path = *volume / ("d" + std::to_string(i));
    files.emplace_back(path, content(4 << 20, 2));
    writeFile(path, files.back().second);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string path = *volume / ("t" + std::to_string(i) + ".txt");
    files.emplace_back(path, bltest::compressibleText(4 << 20, i));
    writeFile(path, files.back().second);
  }
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  fill(*volume / "filler");

  const auto cloned = Clone::replace(report.groups, false, {});
  for (const auto &outcome : cloned.outcomes)
    EXPECT_TRUE(outcome.status == Clone::FileOutcome::Status::replaced || outcome.reason ||
                outcome.message)
        << outcome.path;
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i)
    texts.push_back(*volume / ("t" + std::to_string(i) + ".txt"));
  const auto compressed = Compression::runOnPaths(texts, 0, {}, {});
  for (const auto &file : compressed.files)
    EXPECT_TRUE(file.outcome == Compression::Outcome::compressed || file.reason || file.message)
        << file.path;

  for (const auto &[path, data] : files)
    EXPECT_TRUE(readFile(path) == data) << path;
  EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
}
