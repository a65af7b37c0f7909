#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "OperationJournal.h"
#include "StoredJson.h"
#include "TrashMover.h"
#include "core/removal/TrashTools.h"
#include "platform/FileSystem.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using namespace baylark;
using bltest::readFile;
using bltest::TempDir;
using bltest::writeFile;

namespace {

// A journal over a freedesktop Trash in a folder of the test's own.
struct RestoreFixture {
  TempDir dir;
  std::string trash = dir / "data/Trash";
  std::shared_ptr<FreedesktopTrash> mover = std::make_shared<FreedesktopTrash>(trash, ::getuid());

  // A journal file holding one batch of this one item, as a hand-edited or older file may.
  std::unique_ptr<OperationJournal> journalOf(const OperationJournal::Item &item) {
    const OperationJournal::Batch batch{
        "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", 1797236221, {item}, std::nullopt, false};
    writeFile(dir / "journal.json", *storedJsonText(OperationJournal::toJson({batch})));
    return std::make_unique<OperationJournal>(dir / "journal.json", mover);
  }
  void record(const std::string &name, const std::string &path) {
    writeFile(trash + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=" + FreedesktopTrash::encodeInfoPath(path) +
                  "\nDeletionDate=2026-12-14T09:17:01\n");
  }
};

} // namespace

// Undo and History restore only an item in the files folder of one of our Trashes whose
// Trash record names the journal record's original; anything else is refused and nothing moves
// or is made.
TEST(TrashRestore, RecordsThatDoNotMatchTheTrashAreRefused) {
  struct Case {
    const char *name;
    std::function<std::string(RestoreFixture &)> place; // puts the item, returns its path
    int error;                                          // 0: restored
  };
  const std::vector<Case> cases = {
      {"outside a Trash",
       [](RestoreFixture &f) {
         writeFile(f.dir / "keys/id_ed25519", "secret");
         return f.dir / "keys/id_ed25519";
       },
       EPERM},
      {"in a look-alike folder with a matching record",
       [](RestoreFixture &f) {
         writeFile(f.dir / "copy/files/id_ed25519", "secret");
         writeFile(f.dir / "copy/info/id_ed25519.trashinfo",
                   "[Trash Info]\nPath=" + f.dir / "away/id_ed25519" + "\n");
         return f.dir / "copy/files/id_ed25519";
       },
       EPERM},
      {"in the Trash without a record",
       [](RestoreFixture &f) {
         writeFile(f.trash + "/files/id_ed25519", "secret");
         bltest::makeDirs(f.trash + "/info");
         return f.trash + "/files/id_ed25519";
       },
       EPERM},
      {"in the Trash with a record naming another place",
       [](RestoreFixture &f) {
         writeFile(f.trash + "/files/id_ed25519", "secret");
         f.record("id_ed25519", f.dir / "elsewhere/id_ed25519");
         return f.trash + "/files/id_ed25519";
       },
       EPERM},
      {"in the Trash with a record that is a link",
       [](RestoreFixture &f) {
         writeFile(f.trash + "/files/id_ed25519", "secret");
         writeFile(f.dir / "forged.trashinfo", "[Trash Info]\nPath=" + f.dir / "away/id_ed25519");
         bltest::makeDirs(f.trash + "/info");
         ::symlink((f.dir / "forged.trashinfo").c_str(),
                   (f.trash + "/info/id_ed25519.trashinfo").c_str());
         return f.trash + "/files/id_ed25519";
       },
       EPERM},
      // A record written before (device, inode) were kept is trusted on its Trash record alone.
      {"an older record whose Trash record matches",
       [](RestoreFixture &f) {
         writeFile(f.trash + "/files/id_ed25519", "secret");
         f.record("id_ed25519", f.dir / "away/id_ed25519");
         return f.trash + "/files/id_ed25519";
       },
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RestoreFixture f;
    const std::string trashed = c.place(f);
    const std::string original = f.dir / "away/id_ed25519";
    auto journal = f.journalOf({original, trashed, 6, std::nullopt, std::nullopt});
    const auto outcome =
        journal->undo("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", bltest::removalGuard());
    if (c.error == 0) {
      EXPECT_TRUE(outcome.failures.empty());
      EXPECT_EQ(readFile(original), "secret");
      EXPECT_FALSE(pathExists(trashed));
      continue;
    }
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].error, c.error) << outcome.failures[0].message;
    EXPECT_EQ(readFile(trashed), "secret");
    EXPECT_FALSE(pathExists(f.dir / "away")) << "not even the folder was made";
    EXPECT_FALSE(journal->batch("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B")->undone);
  }
}

// The Trash was emptied and another item, from the same place, took the name in files/: the
// old batch's item is reported gone and the newcomer stays in the Trash with its record.
TEST(TrashRestore, UndoAfterTheTrashWasEmptiedAndTheNameReusedReportsTheItemGone) {
  RestoreFixture f;
  OperationJournal journal(f.dir / "journal.json", f.mover);
  const std::string original = f.dir / "docs/draft.md";
  writeFile(original, "first");
  const auto first = journal.recordTrash(bltest::batchDate(), bltest::looked({{original, 5}}), {},
                                         false, bltest::guardOf(*f.mover));
  ASSERT_TRUE(first.batch);
  const std::string trashed = first.batch->items[0].trashed;
  ASSERT_TRUE(first.batch->items[0].identity);

  bltest::removeTree(f.trash + "/files");
  bltest::removeTree(f.trash + "/info");
  writeFile(original, "newcomer");
  const TrashResult again = f.mover->moveToTrash(original, bltest::guardOf(*f.mover));
  ASSERT_TRUE(again.ok()) << again.message;
  ASSERT_EQ(again.path, trashed) << "the name is reused";

  OperationJournal reread(f.dir / "journal.json", f.mover);
  const auto outcome = reread.undo(first.batch->id, bltest::removalGuard());
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].error, ENOENT);
  EXPECT_NE(outcome.failures[0].reason.find("no longer in the Trash"), std::string::npos)
      << outcome.failures[0].message;
  EXPECT_EQ(readFile(trashed), "newcomer");
  EXPECT_TRUE(pathExists(bltest::infoPathOf(trashed)));
  EXPECT_FALSE(pathExists(original));
  EXPECT_FALSE(reread.batch(first.batch->id)->undone);
}
