#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "Utf8.h"
#include "core/removal/TrashTools.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using namespace baylark;
using bltest::readFile;
using bltest::runTool;
using bltest::TempDir;
using bltest::ToolRun;
using bltest::writeFile;

namespace {

std::string repeated(const std::string &piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// Names around the limit where "<name>.trashinfo" no longer fits in 255 bytes.
std::vector<std::string> longNames() {
  return {
      repeated("a", 245),
      repeated("b", 246),
      repeated("c", 251) + ".txt",
      repeated("\xE6\xBC\xA2", 84),                 // 84 CJK characters, 252 bytes
      "x" + repeated("\xC3\xA9", 127),              // 255 bytes of two-byte characters
      repeated("\xF0\x9F\x93\x81", 61) + ".tar.gz", // four-byte characters and a long extension
  };
}

// "gio trash" with these arguments, on a session bus of its own started from this process, so
// that the desktop's file services it starts see the test home's Trash, never the real one.
ToolRun gioTrash(const std::vector<std::string> &arguments) {
  std::vector<std::string> command{"/usr/bin/dbus-run-session", "--", "/usr/bin/gio", "trash"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runTool(command);
}

// The original path "gio trash --list" gives for the Trash entry `uri`, its "\xNN" escapes
// undone; nothing when it does not list the entry.
std::optional<std::string> gioOriginal(const std::string &listing, const std::string &uri) {
  const size_t at = listing.find(uri + "\t");
  if (at == std::string::npos)
    return std::nullopt;
  const size_t start = at + uri.size() + 1;
  const std::string escaped = listing.substr(start, listing.find('\n', start) - start);
  std::string path;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped.compare(i, 2, "\\x") == 0 && i + 3 < escaped.size()) {
      path += static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (escaped.compare(i, 2, "\\\\") == 0) {
      path += '\\';
      ++i;
    } else {
      path += escaped[i];
    }
  }
  return path;
}

bool isAscii(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

} // namespace

TEST(TrashLongNames, NamesInTheTrashAreCutAtACharacterAndKeepAShortExtension) {
  for (const std::string &name : longNames()) {
    for (int attempt : {1, 2, 99999}) {
      const std::string short_ = FreedesktopTrash::nameInTrash(name, attempt);
      SCOPED_TRACE(short_);
      EXPECT_LE(short_.size() + 10, 255u);
      EXPECT_TRUE(isValidUtf8(short_));
    }
  }
  EXPECT_EQ(FreedesktopTrash::nameInTrash(repeated("a", 245), 1), repeated("a", 245));
  EXPECT_EQ(FreedesktopTrash::nameInTrash(repeated("a", 245), 2), repeated("a", 243) + ".2");
  EXPECT_EQ(FreedesktopTrash::nameInTrash(repeated("c", 251) + ".txt", 1),
            repeated("c", 241) + ".txt");
  EXPECT_EQ(FreedesktopTrash::nameInTrash("report.txt", 3), "report.txt.3");
}

// Each long name goes to the Trash and comes back through our journal, trash-cli and gio,
// which find it by its record while the Trash holds it under a shorter name.
TEST(TrashLongNames, LongNamesAreMovedAndRestoredByUsTrashCliAndGio) {
  const ToolRun gioList = gioTrash({"--list"});
  const bool gio = gioList.status == 0;
  if (!gio)
    std::cout << "[ SKIPPED  ] gio: it cannot list the Trash here: " << gioList.output << "\n";
  const bool trashCli = bltest::hasTrashCli();
  if (!trashCli)
    std::cout << "[ SKIPPED  ] trash-cli: not installed\n";

  for (const std::string &name : longNames()) {
    for (const std::string restorer : {"us", "trash-cli", "gio"}) {
      if ((restorer == "gio" && !gio) || (restorer == "trash-cli" && !trashCli))
        continue;
      SCOPED_TRACE(restorer + ": " + std::to_string(name.size()) + " bytes");
      TempDir work;
      const std::string item = work / name;
      writeFile(item, "content of " + name);
      OperationJournal journal(
          work / "journal.json", // the test home's Trash
          std::make_shared<FreedesktopTrash>(baylark::paths::xdgDataHome() + "/Trash", ::getuid()));
      const auto moved = journal.recordTrash(bltest::batchDate(), bltest::looked({{item, 1}}), {},
                                             false, bltest::removalGuard());
      ASSERT_TRUE(moved.batch) << moved.failures.at(0).message;
      const std::string trashed = moved.batch->items[0].trashed;
      EXPECT_FALSE(pathExists(item));
      EXPECT_LE(lastPathComponent(bltest::infoPathOf(trashed)).size(), 255u);
      EXPECT_NE(readFile(bltest::infoPathOf(trashed))
                    .find("Path=" + FreedesktopTrash::encodeInfoPath(item) + "\n"),
                std::string::npos)
          << "the record keeps the real name";

      if (restorer == "us") {
        const auto outcome = journal.undo(moved.batch->id, bltest::removalGuard());
        EXPECT_TRUE(outcome.failures.empty());
      } else if (restorer == "trash-cli") {
        const ToolRun list = runTool({"/usr/bin/trash-list"});
        EXPECT_NE(list.output.find(item), std::string::npos) << list.output;
        const ToolRun restore = runTool({"/usr/bin/trash-restore", work.path()}, "0\n");
        EXPECT_EQ(restore.status, 0) << restore.output;
      } else {
        const std::string uri =
            "trash:///" + FreedesktopTrash::encodeInfoPath(lastPathComponent(trashed));
        const ToolRun list = gioTrash({"--list"});
        EXPECT_EQ(gioOriginal(list.output, uri), item) << list.output;
        if (!isAscii(name)) {
          // gio itself moves such a name back under its escaped spelling, whoever trashed it.
          std::cout << "[ SKIPPED  ] gio restoring a name with non-ASCII bytes: this gio writes "
                       "it back as \\xNN escapes\n";
          journal.undo(moved.batch->id, bltest::removalGuard());
          continue;
        }
        const ToolRun restore = gioTrash({"--restore", uri});
        EXPECT_EQ(restore.status, 0) << restore.output;
      }
      EXPECT_EQ(readFile(item), "content of " + name);
      EXPECT_FALSE(pathExists(trashed));
      EXPECT_FALSE(pathExists(bltest::infoPathOf(trashed)));
    }
  }
}

// Names of stray bytes (no character at all, or a broken one at the cut) are cut as bytes: the
// name in the Trash keeps a stem, never an empty or hidden one.
TEST(TrashLongNames, StrayBytesAreCutAsBytesNeverToAnEmptyStem) {
  const std::vector<std::string> names = {
      repeated("\x80", 300), repeated("\xBF", 250) + ".txt",
      "\xE6\xBC" + repeated("\x80", 260), // a character cut short, then stray bytes
  };
  for (const std::string &name : names) {
    const std::string inTrash = FreedesktopTrash::nameInTrash(name, 1);
    EXPECT_LE(inTrash.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_GT(inTrash.size(), 200u);
    EXPECT_NE(inTrash.front(), '.');
    const std::string extension = name.ends_with(".txt") ? ".txt" : "";
    EXPECT_TRUE(inTrash.ends_with(extension));
    EXPECT_TRUE(name.starts_with(inTrash.substr(0, inTrash.size() - extension.size())));
  }
}

// An undo whose place is taken gives a name " (restored)" before the extension, its stem cut at
// a character so the whole fits in 255 bytes, and the item comes back under it.
TEST(TrashLongNames, AnUndoBesideAnItemOfALongNameCutsItsOwnToFit) {
  std::vector<std::string> names = longNames();
  names.push_back(repeated("\x80", 255));
  for (const std::string &name : names) {
    SCOPED_TRACE(repairUtf8(name));
    TempDir dir;
    writeFile(dir / name, "mine");
    const auto trash = std::make_shared<FreedesktopTrash>(dir / "Trash", ::getuid());
    OperationJournal journal(dir / "journal.json", trash);
    const auto recorded = journal.recordTrash(
        bltest::batchDate(), bltest::looked({{dir / name, 4}}), {}, false, bltest::guardOf(*trash));
    ASSERT_TRUE(recorded.batch) << recorded.failures.at(0).message;
    writeFile(dir / name, "new");
    const auto undone = journal.undo(recorded.batch->id, bltest::removalGuard());
    ASSERT_TRUE(undone.failures.empty()) << undone.failures[0].message;
    const std::string restored = *journal.batch(recorded.batch->id)->items[0].restoredTo;
    const std::string restoredName = lastPathComponent(restored);
    EXPECT_LE(restoredName.size(), 255u);
    EXPECT_NE(restoredName.find(" (restored)"), std::string::npos) << repairUtf8(restoredName);
    EXPECT_EQ(readFile(restored), "mine");
    EXPECT_EQ(readFile(dir / name), "new");
    // Never cut inside a character: what was valid stays valid.
    EXPECT_EQ(isValidUtf8(restoredName), isValidUtf8(name));
  }
}
