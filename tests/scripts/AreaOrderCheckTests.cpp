/*
 * Tests the script that checks which area of the core may include headers from which other. Each
 * test builds a small core in a temporary folder, runs the script on it and reads the exit status
 * and the output. The order comes from a copy of the core's own table, so a change to that table
 * can change what these cases expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCheck.h"
#include "support/TempDir.h"

using bltest::TempDir;

// scripts/area-order-check on a core of its own, in the order of the core's table: one header in
// each area, and one file that includes one of them.
namespace {

CheckRun check(const TempDir &root, const std::string &file, const std::string &include) {
  bltest::writeFile(root / "BaylarkCore/areas.txt", bltest::readFile(BL_AREA_TABLE));
  for (const char *header :
       {"base/Text.h", "platform/Paths.h", "scan/ScanTree.h", "fileacts/HeldActs.h", "rules/Rule.h",
        "history/History.h", "removal/Journal.h", "finders/Finder.h", "Clone/CloneSwap.h",
        "Clone/platform/CloneSystem.h", "Compression/CompressOne.h"})
    bltest::writeFile(root / ("BaylarkCore/" + std::string(header)), "#pragma once\n");
  bltest::writeFile(root / ("BaylarkCore/" + file), "#include <vector>\n" + include + "\n");
  return runCheck(BL_AREA_ORDER_CHECK, root.path());
}

} // namespace

TEST(AreaOrderCheck, AnIncludeFromAnAreaIntoOneNotBelowItFails) {
  struct Case {
    std::string file, include;
    std::string refusal; // empty: the include passes
  };
  // Headers given by bare name must be traced to their area, as Text.h is to base. Clone and
  // Clone/platform include each other freely because they are one area. An area missing from the
  // table is refused even for a base header. A path counts by where it ends: from scan,
  // ./../fileacts/../rules/Rule.h is an include of rules, not of fileacts.
  const std::vector<Case> cases = {
      {"removal/Fixture.cpp", "#include \"Text.h\"", ""},
      {"removal/Fixture.cpp", "#include \"platform/Paths.h\"", ""},
      {"rules/Fixture.cpp", "#include \"HeldActs.h\"", ""},
      {"finders/Fixture.cpp", "#include \"Journal.h\"", ""},
      {"Clone/Fixture.cpp", "#include \"Finder.h\"", ""},
      {"Clone/Fixture.cpp", "#include \"platform/CloneSystem.h\"", ""},
      {"Clone/platform/Fixture.cpp", "#include \"CloneSwap.h\"", ""},
      {"base/Fixture.cpp", "#include \"Journal.h\"", "(base -> removal)"},
      {"base/Fixture.cpp", "#include \"platform/Paths.h\"", "(base -> platform)"},
      {"scan/Fixture.cpp", "#include \"HeldActs.h\"", "(scan -> fileacts)"},
      {"rules/Fixture.cpp", "#include \"History.h\"", "(rules -> history)"},
      {"removal/Fixture.cpp", "#include \"Finder.h\"", "(removal -> finders)"},
      {"Clone/Fixture.cpp", "#include \"CompressOne.h\"", "(Clone -> Compression)"},
      {"newarea/Fixture.cpp", "#include \"Text.h\"", "stands in no level of the order"},
      // Every spelling of an include names the same header.
      {"base/Fixture.cpp", "#include <Journal.h>", "(base -> removal)"},
      {"base/Fixture.cpp", "#include \"../removal/Journal.h\"", "(base -> removal)"},
      {"scan/Fixture.cpp", "#  include \"./../fileacts/../rules/Rule.h\"", "(scan -> rules)"},
      {"removal/Fixture.cpp", "#include <platform/Paths.h>", ""},
      {"finders/Fixture.cpp", "#include \"../removal/Journal.h\"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file + ": " + c.include);
    // A new root for each case, so a refused file from one case cannot fail the next.
    TempDir root;
    const CheckRun run = check(root, c.file, c.include);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      continue;
    }
    // The status alone could come from some other failure, so the output must also name the file
    // and the reason.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("BaylarkCore/" + c.file), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
  }
}

// A file git does not track is read too: the build sees it as soon as it is listed.
TEST(AreaOrderCheck, AFileGitDoesNotTrackIsReadToo) {
  TempDir root;
  // The repository is made first and nothing is ever added to it, so every file that check writes
  // is untracked.
  ASSERT_EQ(runPlainly("/usr/bin/git", {"-C", root.path(), "init", "-q"}).status, 0);
  const CheckRun run = check(root, "rules/Untracked.cpp", "#include \"Journal.h\"");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("BaylarkCore/rules/Untracked.cpp:2"), std::string::npos) << run.output;
}

// The only header here breaks no rule, so the failure must come from the missing table, which the
// output has to name. An absent order must not be taken for one that allows everything.
TEST(AreaOrderCheck, WithoutTheTableNothingPasses) {
  TempDir root;
  bltest::writeFile(root / "BaylarkCore/base/Text.h", "#pragma once\n");
  const CheckRun run = runCheck(BL_AREA_ORDER_CHECK, root.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("BaylarkCore/areas.txt"), std::string::npos) << run.output;
}
