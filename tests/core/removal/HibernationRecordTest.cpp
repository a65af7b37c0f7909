/*
 * Checks the record of removed folders kept inside a project, from its JSON form on disk to the
 * commands that bring the folders back. Records are built in memory, encoded or saved, then
 * decoded or loaded again, while files planted in a temporary project show which content, links
 * and folder paths are refused. The restore tests follow the next stage: a record yields steps
 * chosen by folder kind and lock files, and the tool table turns those steps into a plan of
 * located executables or reports a problem. Whatever the tests write goes under a TempDir.
 */
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "HibernationRecord.h"
#include "IsoDate.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

namespace {

// The optional is dereferenced during static initialisation, so this literal has to parse before a
// test can run.
const int64_t kDate = *parseIsoDate("2026-12-14T08:17:01Z");

// These values are tied to the golden file, so changing one means changing the other. The second
// size is the largest uint64_t, so adding the first to it overflows, which the totalBytes check
// relies on.
HibernationRecord sampleRecord() {
  return HibernationRecord(kDate, {{"web/node_modules", ArtefactKind::nodeModules, 900000000},
                                   {".venv", ArtefactKind::pythonVenv, UINT64_MAX}});
}

std::string goldenText() {
  return bltest::readFile(std::string(BL_TEST_SOURCE_DIR) + "/golden/hibernation-record.json");
}

// The place where save and load look, so a test can plant text, a link or a folder there.
std::string recordFile(const std::string &project) {
  return project + "/" + std::string(HibernationRecord::fileName);
}

} // namespace

// Both directions are compared with the stored text, so a change to the format shows up even if
// encode and decode change together and still agree.
TEST(HibernationRecord, EncodesToTheGoldenFile) {
  EXPECT_EQ(sampleRecord().version, 1);
  EXPECT_EQ(sampleRecord().encode(), goldenText());
  EXPECT_EQ(HibernationRecord::decode(goldenText()), sampleRecord());
}

TEST(HibernationRecord, SaveAndLoadRoundTrip) {
  TempDir project;
  // Only "web" exists here, not web/node_modules or .venv: saving and loading do not need the
  // recorded folders to be present.
  bltest::makeDirs(project / "web");
  ASSERT_EQ(sampleRecord().save(project.path()), 0);
  EXPECT_EQ(bltest::readFile(recordFile(project.path())), goldenText());
  EXPECT_EQ(HibernationRecord::load(project.path()), sampleRecord());
  EXPECT_EQ(sampleRecord().totalBytes(), UINT64_MAX); // saturates, never wraps
  // Below the limit the total is a plain sum, 5 + 7 = 12.
  EXPECT_EQ(HibernationRecord(kDate, {{"a", ArtefactKind::other, 5}, {"b", ArtefactKind::other, 7}})
                .totalBytes(),
            12u);
}

TEST(HibernationRecord, SaveFailureKeepsThePreviousFile) {
  TempDir project;
  bltest::writeFile(recordFile(project.path()), "previous");
  // The bytes ff fe are not valid UTF-8, so this record has no JSON form and save reports EILSEQ.
  // The old content must still be there afterwards, which a save that emptied the file first would
  // lose.
  HibernationRecord bad(kDate, {{std::string("\xff\xfe"), ArtefactKind::other, 1}});
  EXPECT_EQ(bad.save(project.path()), EILSEQ);
  EXPECT_EQ(bltest::readFile(recordFile(project.path())), "previous");
  // The project folder itself is absent here, and save reports an error instead of creating it.
  EXPECT_NE(sampleRecord().save(project / "missing"), 0);
}

TEST(HibernationRecord, InvalidFilesLoadAsNothing) {
  // Apart from the first two, these are well-formed JSON objects with one thing wrong, so a
  // failure points at one rule. The date cases pin a single accepted form: whole seconds with a
  // capital Z, so even +00:00, the same instant, is refused. One bad entry is enough to refuse the
  // whole record.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"not json", "{"},
      {"array", "[]"},
      {"no version", R"({"date":"2026-12-14T08:17:01Z","entries":[]})"},
      {"no date", R"({"version":1,"entries":[]})"},
      {"no entries", R"({"version":1,"date":"2026-12-14T08:17:01Z"})"},
      {"date form", R"({"version":1,"date":"14.12.2026","entries":[]})"},
      {"date number", R"({"version":1,"date":0,"entries":[]})"},
      {"date fraction", R"({"version":1,"date":"2026-12-14T08:17:01.250Z","entries":[]})"},
      {"date offset", R"({"version":1,"date":"2026-12-14T08:17:01+01:00","entries":[]})"},
      {"date zero offset", R"({"version":1,"date":"2026-12-14T08:17:01+00:00","entries":[]})"},
      {"date lower-case z", R"({"version":1,"date":"2026-12-14T08:17:01z","entries":[]})"},
      {"version text", R"({"version":"1","date":"2026-12-14T08:17:01Z","entries":[]})"},
      {"unknown kind",
       R"({"version":1,"date":"2026-12-14T08:17:01Z","entries":[{"bytes":1,"folder":"a","kind":"NodeModules"}]})"},
      {"entry lacks bytes",
       R"({"version":1,"date":"2026-12-14T08:17:01Z","entries":[{"folder":"a","kind":"other"}]})"},
      {"negative bytes",
       R"({"version":1,"date":"2026-12-14T08:17:01Z","entries":[{"bytes":-1,"folder":"a","kind":"other"}]})"},
      {"folder number",
       R"({"version":1,"date":"2026-12-14T08:17:01Z","entries":[{"bytes":1,"folder":3,"kind":"other"}]})"},
  };
  // A fresh folder per case keeps one text from being read in place of another.
  for (const auto &[label, text] : cases) {
    TempDir project;
    bltest::writeFile(recordFile(project.path()), text);
    EXPECT_FALSE(HibernationRecord::load(project.path())) << label;
  }
  // Without a record file the result is also empty, the same as for an unreadable one.
  TempDir empty;
  EXPECT_FALSE(HibernationRecord::load(empty.path()));
  bltest::makeDirs(recordFile(empty.path())); // a folder with the record's name
  EXPECT_FALSE(HibernationRecord::load(empty.path()));
}

TEST(HibernationRecord, HostileRecordFilesAreRefusedWithoutHangingOrExhaustingMemory) {
  // The makers return void because a fatal ASSERT_ needs that. A failing one leaves only the
  // lambda, so the loop still goes on to load.
  struct Case {
    const char *label;
    std::function<void(const std::string &)> make;
    int error;
  };
  // The expected codes tell the refusals apart: ELOOP for a link, EINVAL for something that is not
  // a regular file, EFBIG for size. Opening a FIFO for reading normally blocks until a writer
  // comes, and /dev/zero has no end, so a plain open and read would never return.
  const std::vector<Case> cases = {
      {"link to /dev/zero",
       [](const std::string &f) { ASSERT_EQ(::symlink("/dev/zero", f.c_str()), 0); }, ELOOP},
      {"link to a good record",
       [](const std::string &f) {
         // The target is a valid record, so the refusal can only come from the link, not from what
         // it leads to.
         bltest::writeFile(f + ".real", *sampleRecord().encode());
         ASSERT_EQ(::symlink((f + ".real").c_str(), f.c_str()), 0);
       },
       ELOOP},
      {"FIFO", [](const std::string &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, EINVAL},
      {"far above any real record",
       [](const std::string &f) {
         // truncate needs an existing file, hence the empty write first. 64 << 20 is 67108864
         // bytes, or 64 MiB.
         bltest::writeFile(f, "");
         ASSERT_EQ(::truncate(f.c_str(), 64 << 20), 0); // sparse: costs no disk
       },
       EFBIG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir project;
    c.make(recordFile(project.path()));
    // Starts at 0 so the comparison below fails if load leaves it unset.
    int error = 0;
    EXPECT_FALSE(HibernationRecord::load(project.path(), &error));
    EXPECT_EQ(error, c.error);
  }
}

// A wake that did not finish is kept in the record (under "wake", only while there is one) and
// read back; a wake member in another form still marks one, so the record is not taken for one
// whose folders simply came back.
TEST(HibernationRecord, AWakeThatDidNotFinishIsReadBack) {
  // Left without its closing brace so that a case can append a wake member; the text for "none"
  // adds just the brace.
  const std::string base = R"({"date":"2026-12-14T08:17:01Z","entries":[],"version":1)";
  const int64_t started = *parseIsoDate("2026-12-15T10:00:00Z");
  // Wake members are read one by one. In "odd members" the number 3 is dropped from the commands
  // and the start "soon" becomes 0, while "npm ci" stays. A wake that is plain text gives an empty
  // Wake, which is still different from nullopt.
  const struct Case {
    const char *name;
    std::string text;
    std::optional<HibernationRecord::Wake> wake;
  } cases[] = {
      {"none", base + "}", std::nullopt},
      {"as written",
       base + R"(,"wake":{"commands":["npm ci","pip install"],"started":"2026-12-15T10:00:00Z"}})",
       HibernationRecord::Wake{started, {"npm ci", "pip install"}}},
      {"another form", base + R"(,"wake":"yes"})", HibernationRecord::Wake{}},
      {"odd members", base + R"(,"wake":{"commands":["npm ci",3],"started":"soon"}})",
       HibernationRecord::Wake{0, {"npm ci"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = HibernationRecord::decode(c.text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->wake, c.wake);
    // Encoding what was read and decoding it again must give an equal record, so a damaged wake
    // marker is not lost when the record is rewritten.
    EXPECT_EQ(HibernationRecord::decode(*record->encode()), record) << "written as read";
  }
  HibernationRecord waking = sampleRecord();
  waking.wake = HibernationRecord::Wake{started, {"npm ci"}};
  // The space after the colon is part of the encoded layout, so this search would miss a compact
  // form.
  EXPECT_NE(waking.encode()->find(R"("wake": {)"), std::string::npos) << *waking.encode();
  // The predicate reports no folder as present, so the record remains, and its wake has to come
  // along with the entries.
  EXPECT_EQ(waking.remaining("/p", [](const std::string &) { return false; })->wake, waking.wake);
}

// The journal batch that moved the folders and each folder's identity are kept (under "batch"
// and each entry's "identity") and read back; a record without them (an older version's) reads
// as before, and one whose links do not read as written is still the record, linked by places.
TEST(HibernationRecord, TheBatchAndTheFoldersIdentitiesAreReadBack) {
  // Text pieces for the cases: date has no braces around it, and entry lacks its closing brace so
  // that an identity can be appended.
  const std::string date = R"("date":"2026-12-14T08:17:01Z","version":1)";
  const std::string entry = R"({"bytes":3,"folder":"node_modules","kind":"nodeModules")";
  // A batch written in lower case is read back in upper case, so comparisons must use that form.
  // The last FileIdentity value is true when the time came from changeTime and false for
  // birthTime. Links of the wrong type, such as batch 7 or inode "77", become nullopt without
  // costing the entry.
  const struct Case {
    const char *name;
    std::string text;
    std::optional<std::string> batch;
    std::optional<FileIdentity> identity;
  } cases[] = {
      {"an older version's", "{" + date + R"(,"entries":[)" + entry + "}]}", std::nullopt,
       std::nullopt},
      {"as written",
       "{" + date + R"(,"batch":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","entries":[)" + entry +
           R"(,"identity":{"birthTime":1797000000123,"device":2049,"inode":77}}]})",
       "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", FileIdentity{2049, 77, 1797000000123, false}},
      {"a volume without birth times",
       "{" + date + R"(,"entries":[)" + entry +
           R"(,"identity":{"changeTime":5,"device":1,"inode":2}}]})",
       std::nullopt, FileIdentity{1, 2, 5, true}},
      {"links in another form",
       "{" + date + R"(,"batch":7,"entries":[)" + entry + R"(,"identity":{"inode":"77"}}]})",
       std::nullopt, std::nullopt},
      {"a batch that is no identifier",
       "{" + date + R"(,"batch":"not a batch","entries":[)" + entry + "}]}", std::nullopt,
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = HibernationRecord::decode(c.text);
    ASSERT_TRUE(record);
    // Fatal, because entries[0] is read below.
    ASSERT_EQ(record->entries.size(), 1u);
    EXPECT_EQ(record->batch, c.batch);
    EXPECT_EQ(record->entries[0].identity, c.identity);
    // Goes through the encoder once more, so the normalised batch and the kind of time used in the
    // identity must survive a rewrite.
    const auto again = HibernationRecord::decode(*record->encode());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->batch, record->batch) << "written as read";
    EXPECT_EQ(again->entries[0].identity, record->entries[0].identity);
  }
}

// A higher version number alone does not make a record unreadable, and the number read is kept
// instead of being reset to 1.
TEST(HibernationRecord, VersionIsReadButNotChecked) {
  auto record =
      HibernationRecord::decode(R"({"version":7,"date":"2026-12-14T08:17:01Z","entries":[]})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, 7);
  EXPECT_EQ(record->date, kDate);
  EXPECT_TRUE(record->entries.empty());
}

TEST(HibernationRecord, CraftedFoldersLeavingTheProjectAreIgnored) {
  TempDir root;
  const std::string project = root / "project";
  bltest::makeDirs(project);
  bltest::makeDirs(root / "outside/node_modules");
  // Two ways out of the project: "linked" is a link in the middle of a recorded path, "venv" is a
  // link at its end. Both lead to real folders, so a check for existence alone would accept them.
  ASSERT_EQ(::symlink((root / "outside").c_str(), (project + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((root / "outside/node_modules").c_str(), (project + "/venv").c_str()), 0);
  bltest::makeDirs(project + "/inner/real");
  // This link stays inside the project, pointing at its sibling "real", and so must not be
  // refused.
  ASSERT_EQ(::symlink("real", (project + "/inner/alias").c_str()), 0);

  // The sizes 1 to 9 only number the entries. Dropped are the absolute path, the two that climb
  // out with "..", the two through outside links, the empty name and the "./" form; 8 and 9 stay.
  // Neither has to exist, since node_modules and inner/real/target are never made.
  const HibernationRecord crafted(kDate, {{"/etc", ArtefactKind::other, 1},
                                          {"../outside/node_modules", ArtefactKind::nodeModules, 2},
                                          {"a/../../outside", ArtefactKind::other, 3},
                                          {"linked/node_modules", ArtefactKind::nodeModules, 4},
                                          {"venv", ArtefactKind::pythonVenv, 5},
                                          {"", ArtefactKind::other, 6},
                                          {"./node_modules", ArtefactKind::nodeModules, 7},
                                          {"node_modules", ArtefactKind::nodeModules, 8},
                                          {"inner/alias/target", ArtefactKind::rustTarget, 9}});
  ASSERT_EQ(crafted.save(project), 0);
  const auto loaded = HibernationRecord::load(project);
  ASSERT_TRUE(loaded);
  std::vector<std::string> folders;
  for (const auto &entry : loaded->entries)
    folders.push_back(entry.folder);
  EXPECT_EQ(folders, (std::vector<std::string>{"node_modules", "inner/alias/target"}));

  // The existence test is never asked about a place outside the project.
  std::vector<std::string> asked;
  // Called on the record built in memory, not the loaded one, so remaining has to filter the paths
  // itself and cannot lean on load.
  const auto rest = crafted.remaining(project, [&](const std::string &path) {
    asked.push_back(path);
    return false;
  });
  for (const std::string &path : asked) {
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
    // rfind with position 0 can match only at the start, so this is a prefix test. The slash
    // matters: without it a sibling such as "project2" would pass.
    EXPECT_EQ(path.rfind(project + "/", 0), 0u) << path;
    // Joining the project and "/etc" would give a double slash and still pass the prefix test.
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
  }
}

// The predicate answers whether a folder exists. Entries it confirms are dropped, and when none is
// left the result is nullopt rather than an empty record.
TEST(HibernationRecord, RemainingKeepsOnlyMissingFolders) {
  const HibernationRecord record(kDate, {{"node_modules", ArtefactKind::nodeModules, 10},
                                         {".venv", ArtefactKind::pythonVenv, 20},
                                         {"target", ArtefactKind::rustTarget, 30}});
  EXPECT_FALSE(record.remaining("/p", [](const std::string &) { return true; }));
  EXPECT_EQ(record.remaining("/p", [](const std::string &) { return false; }), record);
  // The predicate gets the project joined with the folder, here "/p/.venv". Only that one is back,
  // so the other two stay, in their old order.
  const auto rest = record.remaining("/p", [](const std::string &p) { return p == "/p/.venv"; });
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->date, kDate);
  ASSERT_EQ(rest->entries.size(), 2u);
  EXPECT_EQ(rest->entries[0].folder, "node_modules");
  EXPECT_EQ(rest->entries[1].folder, "target");
}

TEST(RestoreTable, StepsByKindAndLockFiles) {
  using Steps = std::vector<RestoreStep>;
  // siblings are the file names beside the folder, and folder is the recorded name, which may be
  // absent.
  struct Case {
    const char *label;
    ArtefactKind kind;
    std::set<std::string> siblings;
    std::optional<std::string> folder;
    Steps expected;
  };
  // Cases with several lock files fix the precedence: pnpm before yarn, yarn and bun before npm,
  // uv before poetry, poetry before requirements.txt. The folder name matters only for a plain
  // venv, where "venv" is kept and another name such as "env" becomes ".venv". The pip step must
  // follow the venv step, as it runs the pip that step creates. Kinds with an empty list have no
  // command to run.
  const std::vector<Case> cases = {
      {"pnpm over yarn",
       ArtefactKind::nodeModules,
       {"pnpm-lock.yaml", "yarn.lock"},
       {},
       {{"pnpm", {"install", "--frozen-lockfile"}}}},
      {"yarn",
       ArtefactKind::nodeModules,
       {"yarn.lock", "package-lock.json"},
       {},
       {{"yarn", {"install", "--frozen-lockfile"}}}},
      {"bun.lockb", ArtefactKind::nodeModules, {"bun.lockb"}, {}, {{"bun", {"install"}}}},
      {"bun.lock",
       ArtefactKind::nodeModules,
       {"bun.lock", "package-lock.json"},
       {},
       {{"bun", {"install"}}}},
      {"npm ci", ArtefactKind::nodeModules, {"package-lock.json"}, {}, {{"npm", {"ci"}}}},
      {"npm install", ArtefactKind::nodeModules, {"package.json"}, {}, {{"npm", {"install"}}}},
      {"uv wins",
       ArtefactKind::pythonVenv,
       {"uv.lock", "poetry.lock", "requirements.txt"},
       "venv",
       {{"uv", {"sync"}}}},
      {"poetry, its environment in the project",
       ArtefactKind::pythonVenv,
       {"poetry.lock", "requirements.txt"},
       {},
       {{"poetry", {"install"}, {{"POETRY_VIRTUALENVS_IN_PROJECT", "true"}}}}},
      {"venv with requirements",
       ArtefactKind::pythonVenv,
       {"requirements.txt"},
       "venv",
       {{"python3", {"-m", "venv", "venv"}},
        {"venv/bin/pip", {"install", "-r", "requirements.txt"}}}},
      {".venv with requirements",
       ArtefactKind::pythonVenv,
       {"requirements.txt"},
       ".venv",
       {{"python3", {"-m", "venv", ".venv"}},
        {".venv/bin/pip", {"install", "-r", "requirements.txt"}}}},
      {"other name is .venv",
       ArtefactKind::pythonVenv,
       {},
       "env",
       {{"python3", {"-m", "venv", ".venv"}}}},
      {"no folder is .venv",
       ArtefactKind::pythonVenv,
       {},
       std::nullopt,
       {{"python3", {"-m", "venv", ".venv"}}}},
      {"pods", ArtefactKind::cocoaPods, {}, {}, {{"pod", {"install"}}}},
      {"flutter", ArtefactKind::flutterTool, {}, {}, {{"flutter", {"pub", "get"}}}},
      {"rust", ArtefactKind::rustTarget, {"Cargo.lock"}, {}, {}},
      {"gradle", ArtefactKind::gradleCache, {}, {}, {}},
      {"next", ArtefactKind::nextBuild, {}, {}, {}},
      {"unity", ArtefactKind::unityLibrary, {}, {}, {}},
      {"other", ArtefactKind::other, {}, {}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(restore_table::steps(c.kind, c.siblings, c.folder), c.expected) << c.label;
}

// A bare name such as "npm" is looked up among the tools, while a program with a folder in it,
// such as .venv/bin/pip, belongs to the project.
TEST(RestoreTable, CommandLineAndProjectRelative) {
  const RestoreStep npm{"npm", {"ci"}};
  const RestoreStep venv{"python3", {"-m", "venv", ".venv"}};
  const RestoreStep pip{".venv/bin/pip", {"install"}};
  EXPECT_EQ(npm.commandLine(), "npm ci");
  EXPECT_EQ(venv.commandLine(), "python3 -m venv .venv");
  // What a user runs by hand to make the environment where the wake makes it.
  const RestoreStep poetry{"poetry", {"install"}, {{"POETRY_VIRTUALENVS_IN_PROJECT", "true"}}};
  EXPECT_EQ(poetry.commandLine(), "POETRY_VIRTUALENVS_IN_PROJECT=true poetry install");
  EXPECT_FALSE(npm.isProjectRelative());
  EXPECT_TRUE(pip.isProjectRelative());
}

// The two nodeModules entries give one yarn step, placed where the first of them stands. The
// rustTarget entry gives none, and the venv entry gives two steps that use its recorded name.
TEST(HibernationRecord, RestoreStepsOncePerKindInFirstEntryOrder) {
  const HibernationRecord record(kDate, {{"web/node_modules", ArtefactKind::nodeModules, 1},
                                         {"target", ArtefactKind::rustTarget, 1},
                                         {"node_modules", ArtefactKind::nodeModules, 1},
                                         {"venv", ArtefactKind::pythonVenv, 1}});
  const auto steps = record.restoreSteps({"yarn.lock", "requirements.txt"});
  EXPECT_EQ(steps, (std::vector<RestoreStep>{
                       {"yarn", {"install", "--frozen-lockfile"}},
                       {"python3", {"-m", "venv", "venv"}},
                       {"venv/bin/pip", {"install", "-r", "requirements.txt"}},
                   }));
}

TEST(RestoreToolTable, ResolvesThroughTheFixedTableOnly) {
  TempDir home;
  // Includes paths that must not be used although the predicate accepts them: an unknown tool and
  // the relative forms "npm" and "./npm".
  std::set<std::string> executables = {"/usr/bin/npm", home / ".bun/bin/bun", "/usr/bin/evil",
                                       "./npm",        "/usr/bin/python3",    "npm"};
  // The set is captured by reference, so the insert further down changes what the same table
  // finds; an answer cached from the first call would be wrong.
  const RestoreToolTable table(home.path(),
                               [&](const std::string &p) { return executables.count(p) != 0; });
  EXPECT_EQ(table.locate("npm"), "/usr/bin/npm");
  EXPECT_EQ(table.locate("bun"), home / ".bun/bin/bun");
  EXPECT_FALSE(table.locate("evil")); // not a restore tool
  EXPECT_FALSE(table.locate("../bin/npm"));
  EXPECT_FALSE(table.locate("yarn"));
  executables.insert("/usr/local/bin/npm");
  EXPECT_EQ(table.locate("npm"), "/usr/local/bin/npm"); // the runner's folder order

  TempDir project;
  // .venv/bin/pip is in neither the set nor the empty project, yet the plan succeeds: the step
  // before it creates that file, so it cannot be required in advance.
  const auto plan = table.plan({{"npm", {"ci"}},
                                {"python3", {"-m", "venv", ".venv"}},
                                {".venv/bin/pip", {"install", "-r", "requirements.txt"}}},
                               project.path());
  // Fatal, like the count after it, because the loop indexes commands by the expected size.
  ASSERT_EQ(plan.problem, RestorePlan::Problem::none);
  ASSERT_EQ(plan.commands.size(), 3u);
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"/usr/local/bin/npm", {"ci"}},
      {"/usr/bin/python3", {"-m", "venv", ".venv"}},
      {project / ".venv/bin/pip", {"install", "-r", "requirements.txt"}}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const RestoreCommand &command = plan.commands[i];
    EXPECT_EQ(command.plan.executable, expected[i].first);
    EXPECT_EQ(command.plan.arguments, expected[i].second);
    EXPECT_EQ(command.plan.fallback, ActionPlan::Fallback::none);
    EXPECT_EQ(command.workingDirectory, project.path());
  }
  // The summary keeps the short project-relative program, although the executable itself is an
  // absolute path.
  EXPECT_EQ(plan.commands[2].plan.summary.resolve({"en"}),
            ".venv/bin/pip install -r requirements.txt");

  // npm is found but pnpm is not, and the commands come back empty: a plan is never half filled
  // here, so a restore does not start and then stop midway.
  const auto missing = table.plan({{"npm", {"ci"}}, {"pnpm", {"install"}}}, project.path());
  EXPECT_EQ(missing.problem, RestorePlan::Problem::toolNotFound);
  EXPECT_EQ(missing.subject, "pnpm");
  EXPECT_TRUE(missing.commands.empty());
  EXPECT_EQ(table.plan({{"sh", {"-c", "x"}}}, project.path()).problem,
            RestorePlan::Problem::toolNotFound);
  // The tool is present in both cases, so the problem can only come from the project, once for a
  // relative path and once for a missing folder.
  EXPECT_EQ(table.plan({{"npm", {"ci"}}}, "relative/path").problem,
            RestorePlan::Problem::projectUnusable);
  EXPECT_EQ(table.plan({{"npm", {"ci"}}}, project / "absent").problem,
            RestorePlan::Problem::projectUnusable);
}

TEST(RestoreToolTable, NothingRunsOrWritesThroughALinkOutOfTheProject) {
  TempDir root;
  const std::string project = root / "project";
  bltest::makeDirs(project);
  bltest::makeDirs(root / "outside/bin");
  ASSERT_EQ(::symlink((root / "outside").c_str(), (project + "/.venv").c_str()), 0);
  // Accepts everything as executable, so a refusal below cannot be due to a missing tool.
  const RestoreToolTable table(root.path(), [](const std::string &) { return true; });
  // The recorded folder is "env", but the steps use ".venv", which is the link. The check
  // therefore has to look at the paths in the steps, not at the recorded name.
  const HibernationRecord record(kDate, {{"env", ArtefactKind::pythonVenv, 1}});
  const auto steps = record.restoreSteps({"requirements.txt"});
  const auto plan = table.plan(steps, project);
  EXPECT_EQ(plan.problem, RestorePlan::Problem::outsideProject);
  EXPECT_EQ(plan.subject, ".venv");
  EXPECT_TRUE(plan.commands.empty());

  // Without the venv step, running a program through the link is refused as well; the ".." path
  // below leaves the project with no link involved.
  const auto pip = table.plan({{".venv/bin/pip", {"install"}}}, project);
  EXPECT_EQ(pip.problem, RestorePlan::Problem::outsideProject);
  EXPECT_EQ(table.plan({{"../x/bin/pip", {}}}, project).problem,
            RestorePlan::Problem::outsideProject);
}

TEST(HibernationRecord, OnlyTheProjectsOwnRegularRecordFileIsRemovedOrWritten) {
  TempDir root;
  bltest::makeDirs(root / "project");
  bltest::makeDirs(root / "outside");
  const std::string project = root / "project";
  ASSERT_EQ(sampleRecord().save(project), 0);
  EXPECT_EQ(HibernationRecord::removeFile(project), 0);
  // A second removal reports ENOENT, so a caller can tell "already gone" from a refusal.
  EXPECT_EQ(HibernationRecord::removeFile(project), ENOENT);

  // A record that is a link: neither the link nor what it names goes.
  bltest::writeFile(root / "outside/precious", "kept");
  ASSERT_EQ(::symlink((root / "outside/precious").c_str(), recordFile(project).c_str()), 0);
  EXPECT_EQ(HibernationRecord::removeFile(project), EINVAL);
  EXPECT_EQ(bltest::readFile(root / "outside/precious"), "kept");

  // A project folder swapped for a link since the scan leads nowhere.
  ASSERT_EQ(::symlink((root / "outside").c_str(), (root / "linked").c_str()), 0);
  // A record file really exists behind the link, so ENOTDIR shows that the linked project folder
  // was refused, not that the file was missing. The last check proves that neither call reached
  // it.
  bltest::writeFile(recordFile(root / "outside"), "not ours");
  EXPECT_EQ(HibernationRecord::removeFile(root / "linked"), ENOTDIR);
  EXPECT_EQ(sampleRecord().save(root / "linked"), ENOTDIR);
  EXPECT_EQ(bltest::readFile(recordFile(root / "outside")), "not ours");
}
