/*
 * Checks what the journal of trashed batches does with a file it can read only in part, and with
 * two processes writing to it at once. Two tests write a JSON array of batches by hand, damage
 * one, open an OperationJournal on the file and compare the batches read, the unreadable count and
 * the copy set aside beside the file. The last test starts two writer processes, releases them
 * through a shared go file, waits for both ends and compares the stored items with the disk.
 * Journals of one test share state through the file alone, so the order of openings and writes
 * matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <unistd.h>

#include "FakeTrashMover.h"
#include "OperationJournal.h"
#include "platform/FileSystem.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using baylark::OperationJournal;
using bltest::readFile;
using bltest::TempDir;
using bltest::writeFile;

namespace {

// The keys stand in the sorted order in which nlohmann::json writes an object, so the id comes
// before the items both here and in a dumped file. Ids and dates of equal length give batches of
// equal length, which the cut case below counts on.
std::string batchText(const std::string &id, const std::string &date) {
  return R"({"date":")" + date + R"(","id":")" + id +
         R"(","items":[{"bytes":1,"original":"/home/u/a","trashed":"/t/a"}],"undone":false})";
}

// A folder that cannot be listed gives an empty result, the same as a folder without copies.
std::vector<std::string> keptAside(const std::string &folder) {
  std::vector<std::string> names;
  for (const std::string &name : baylark::listFolder(folder).value_or(std::vector<std::string>{}))
    if (name.starts_with("journal.json.unreadable-"))
      names.push_back(name);
  return names;
}

} // namespace

TEST(JournalSharing, ABatchThatDoesNotDecodeIsSetAsideAndTheOthersStay) {
  TempDir dir;
  const std::string file = dir / "Baylark/journal.json";
  bltest::makeDirs(dir / "Baylark");
  // The third batch carries a date of a form only a newer version writes.
  const std::string original =
      "[" + batchText("11111111-1111-4111-8111-111111111111", "2026-12-01T08:00:00Z") + "," +
      batchText("22222222-2222-4222-8222-222222222222", "2026-12-02T08:00:00Z") + "," +
      batchText("33333333-3333-4333-8333-333333333333", "2026-12-03T08:00:00.250+01:00") + "," +
      batchText("44444444-4444-4444-8444-444444444444", "2026-12-04T08:00:00Z") + "]";
  writeFile(file, original);
  const auto mover = std::make_shared<bltest::FakeTrashMover>(dir.path());
  std::string copy;
  {
    OperationJournal journal(file, mover);
    const auto batches = journal.batches();
    // The checks below index up to 2, so a wrong count has to end the test here. With the third
    // batch left out, index 2 holds the batch whose id starts with 4.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].id, "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(batches[2].id, "44444444-4444-4444-8444-444444444444");
    EXPECT_EQ(journal.lastUndoableBatch()->id, batches[2].id);
    EXPECT_EQ(journal.unreadableBatches(), 1u);
    copy = journal.keptAsideOnOpening();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(readFile(copy), original) << "the bad batch is kept in the copy";
    EXPECT_EQ(readFile(file), original) << "opening changes nothing";
  }
  {
    // The file still holds the undecodable batch, since opening did not rewrite it. This second
    // opening therefore meets the same damage and has to recognise the copy made by the first.
    OperationJournal again(file, mover);
    EXPECT_EQ(again.batches().size(), 3u);
    EXPECT_TRUE(again.keptAsideOnOpening().empty()) << "said once";
    EXPECT_EQ(again.recordCommands(bltest::batchDate(), {{"/p", "id", "cmd", 1, true}}).saveError,
              0);
    EXPECT_EQ(again.keptAsidePath(), copy) << "the write keeps no second copy";
    // Three batches that were read plus the one just recorded make 4. The write drops the
    // undecodable batch from the main file, and from then on only the copy holds it.
    EXPECT_EQ(OperationJournal::fromJson(readFile(file))->size(), 4u);
  }
  OperationJournal reread(file, mover);
  EXPECT_EQ(reread.batches().size(), 4u);
  EXPECT_EQ(reread.unreadableBatches(), 0u);
  EXPECT_TRUE(reread.keptAsidePath().empty());
  EXPECT_EQ(keptAside(dir / "Baylark").size(), 1u);
}

// Whatever spoils one batch of the file (a byte a Latin-1 editor wrote, a bad escape, a cut),
// the batches around it are read and only that one is kept aside, in the copy of the file.
TEST(JournalSharing, OnlyTheBatchThatCannotBeReadIsSetAside) {
  const std::string first =
      batchText("11111111-1111-4111-8111-111111111111", "2026-12-01T08:00:00Z");
  const std::string second =
      batchText("22222222-2222-4222-8222-222222222222", "2026-12-02T08:00:00Z");
  const std::string third =
      batchText("33333333-3333-4333-8333-333333333333", "2026-12-03T08:00:00Z");
  const std::string fourth =
      batchText("44444444-4444-4444-8444-444444444444", "2026-12-04T08:00:00Z");
  // Damages the third batch alone, as all four contain the same paths. The searched text has to
  // occur in it, because replace throws when find returns npos.
  const auto spoiled = [&](const std::string &from, const std::string &to) {
    std::string batch = third;
    batch.replace(batch.find(from), from.size(), to);
    return "[" + first + "," + second + "," + batch + "," + fourth + "]";
  };
  // The same damage to the third batch of the file as the journal writes it, one key a line.
  const std::string written =
      nlohmann::json::parse("[" + first + "," + second + "," + third + "," + fourth + "]").dump(2);
  const auto spoiledWritten = [&](const std::string &from, const std::string &to) {
    std::string text = written;
    // The search starts at the third batch's id, which precedes its items. From the start of the
    // text it would hit the same path in the first batch.
    const size_t at = text.find(from, text.find("33333333-"));
    text.replace(at, from.size(), to);
    return text;
  };
  // The brace that closes the third batch's item.
  const auto withoutItemBrace = [](std::string text) {
    text.erase(text.find('}', text.find("/t/a", text.find("33333333-"))), 1);
    return text;
  };
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> read; // the first digit of each id read
  };
  // In the cut case each batch has the same length n, and 2n + 3 characters stand before the third
  // one. Cutting at 2n + 40 leaves 37 characters of it, which end just after the opening quote of
  // its id.
  const std::vector<Case> cases = {
      {"a raw byte that is not UTF-8 in a path",
       spoiled("/home/u/a", "/home/u/caf\xE9"),
       {"1", "2", "4"}},
      {"a lone surrogate escape", spoiled("/home/u/a", "/home/u/\\ud800"), {"1", "2", "4"}},
      {"a control character in a string", spoiled("/home/u/a", "/home/u/\x01"), {"1", "2", "4"}},
      {"a bracket in a path beside the bad byte",
       spoiled("/home/u/a", "/home/u/]\xE9,{"),
       {"1", "2", "4"}},
      {"cut inside the third batch",
       ("[" + first + "," + second + "," + third).substr(0, 2 * third.size() + 40),
       {"1", "2"}},
      {"cut after the last batch", "[" + first + "," + second, {"1", "2"}},
      {"a stray quote in a path", spoiled("/home/u/a\"", "/home/u/a\"b\""), {"1", "2", "4"}},
      {"a missing brace",
       withoutItemBrace("[" + first + "," + second + "," + third + "," + fourth + "]"),
       {"1", "2", "4"}},
      {"a backslash before a closing quote", spoiled("/t/a\"", "/t/a\\\""), {"1", "2", "4"}},
      {"a stray quote in the written file",
       spoiledWritten("/home/u/a\"", "/home/u/a\"b\""),
       {"1", "2", "4"}},
      {"a missing brace in the written file", withoutItemBrace(written), {"1", "2", "4"}},
      {"a backslash before a closing quote in the written file",
       spoiledWritten("/t/a\"", "/t/a\\\""),
       {"1", "2", "4"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "Baylark/journal.json";
    bltest::makeDirs(dir / "Baylark");
    writeFile(file, c.text);
    OperationJournal journal(file, std::make_shared<bltest::FakeTrashMover>(dir.path()));
    std::vector<std::string> read;
    for (const OperationJournal::Batch &batch : journal.batches())
      read.push_back(batch.id.substr(0, 1));
    EXPECT_EQ(read, c.read);
    // The file cut after its second batch lacks nothing but the closing bracket, yet it counts as
    // one unreadable batch too.
    EXPECT_EQ(journal.unreadableBatches(), 1u);
    ASSERT_FALSE(journal.keptAsideOnOpening().empty());
    EXPECT_EQ(readFile(journal.keptAsideOnOpening()), c.text)
        << "the bad batch is kept in the copy";
  }
}

TEST(JournalSharing, TwoProcessesTrashingIntoOneJournalRecordEveryItem) {
  TempDir dir;
  const std::string file = dir / "Baylark/journal.json";
  const std::string go = dir / "go";
  constexpr int perProcess = 300;
  // The fake home and XDG folders of this test process.
  const std::vector<std::string> environment = bltest::environmentWith({});
  std::vector<std::unique_ptr<bltest::TestProcess>> writers;
  for (const char *name : {"first", "second"})
    writers.push_back(std::make_unique<bltest::TestProcess>(
        std::vector<std::string>{BL_JOURNAL_WRITER, file, dir / name, std::to_string(perProcess),
                                 go},
        environment));
  // Each writer makes its files first and then polls for this file, so it is created only once
  // both have been started. That makes their moves and saves overlap instead of running one after
  // the other.
  writeFile(go, "");
  // However slow the machine (a sanitizer run beside other work), the writers' ends are awaited.
  for (const auto &writer : writers)
    writer->waitForEnd();
  for (const char *name : {"first", "second"})
    EXPECT_EQ(readFile(dir / (std::string(name) + ".result")), "0 0") << name;

  // The record as the next start reads it: the file and the log beside it.
  const auto stored =
      OperationJournal(file, std::make_shared<bltest::FakeTrashMover>(dir.path())).batches();
  // Both writers name their files item-0 to item-299, but in different folders, so the full paths
  // differ. The set would come out smaller than 600 if one item were recorded twice in place of
  // another.
  std::set<std::string> originals;
  for (const OperationJournal::Batch &batch : stored)
    for (const OperationJournal::Item &item : batch.items) {
      EXPECT_FALSE(baylark::pathExists(item.original));
      EXPECT_TRUE(baylark::pathExists(item.trashed));
      originals.insert(item.original);
    }
  EXPECT_EQ(stored.size(), 2u * perProcess);
  EXPECT_EQ(originals.size(), 2u * perProcess);
  EXPECT_TRUE(keptAside(dir / "Baylark").empty());
}
