/*
 * Checks how running processes are tied to an application and how one of them is asked to quit.
 * Two tests feed scripted process facts, which lets each rule be tried without real processes; the
 * others start real children and find them through the live system. Those that look a running
 * child up first wait until it runs the expected program, because a child that has not yet reached
 * it would still show another program. An instance found this way carries the process id, passes
 * on a quit request and reports whether the process has ended.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/RunningApplications.h"
#include "support/ScriptedProcesses.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using baylark::AppProcessMatch;
using baylark::LinuxRunningApplications;
using baylark::ProcessFacts;
using bltest::ScriptedProcesses;
using bltest::TempDir;
using bltest::TestProcess;

namespace {

// The system reports a program by its resolved path, and /bin is a link to /usr/bin on many
// systems, so expected paths are resolved as well. A path that does not resolve is kept as given.
std::string realOf(const std::string &path) { return baylark::realPath(path).value_or(path); }

// A copy of sleep in the app folder "Applications/Sleeper" of `dir`; its real path.
std::string copiedSleeper(const TempDir &dir) {
  bltest::makeDirs(dir / "Applications/Sleeper/bin");
  // A copy gives the child a program path inside the test's own folder, where no other process of
  // the system can be running.
  std::filesystem::copy_file("/bin/sleep", dir / "Applications/Sleeper/bin/sleeper");
  return realOf(dir / "Applications/Sleeper/bin/sleeper");
}

// Location and Flatpak id stay unset, so only the launch variables of a process can tie it to this
// match.
AppProcessMatch launchedFrom(const std::string &entry, const std::string &id) {
  AppProcessMatch match;
  match.desktopEntry = entry;
  match.desktopFileId = id;
  return match;
}

} // namespace

TEST(RunningApps, WhatMakesAProcessTheApplications) {
  TempDir dir;
  bltest::makeDirs(dir / "Applications/Tool/bin");
  bltest::makeDirs(dir / "Applications/Tool2");
  bltest::writeFile(dir / "Tool.AppImage", "image");
  bltest::writeFile(dir / "apps/org.example.Tool.desktop", "[Desktop Entry]\n");
  const std::string folder = realOf(dir / "Applications/Tool");
  const std::string image = realOf(dir / "Tool.AppImage");
  const std::string entry = dir / "apps/org.example.Tool.desktop";
  constexpr int32_t pid = 4242;

  struct Case {
    const char *what;
    AppProcessMatch match;
    std::string program;
    std::map<std::string, std::string> environment;
    std::string flatpak;
    bool belongs;
  };
  // Each of these matches carries a single sign, so a failing case points to the rule that went
  // wrong.
  AppProcessMatch inFolder;
  inFolder.location = folder;
  AppProcessMatch inImage;
  inImage.location = image;
  AppProcessMatch flatpak;
  flatpak.flatpakAppId = "org.example.Tool";
  // Children inherit the launch variables, so the _PID variable tells the launched process from
  // them: for process 4242 the value 4242 belongs and 17 does not. Where that variable is missing,
  // the entry alone decides. Ids of entries and of Flatpak apps are compared without regard to
  // letter case.
  const std::vector<Case> cases = {
      {"a program inside the folder", inFolder, folder + "/bin/tool", {}, "", true},
      {"the folder's sibling with a longer name", inFolder, folder + "2/tool", {}, "", false},
      {"the AppImage's own runtime", inImage, image, {}, "", true},
      {"a program started from the AppImage's mount",
       inImage,
       "/tmp/.mount_Tool/AppRun",
       {{"APPIMAGE", image}},
       "",
       true},
      {"another AppImage",
       inImage,
       "/tmp/.mount_X/AppRun",
       {{"APPIMAGE", dir / "X.AppImage"}},
       "",
       false},
      {"launched from the entry itself",
       launchedFrom(entry, "org.example.Tool"),
       "/usr/bin/x",
       {{"GIO_LAUNCHED_DESKTOP_FILE", entry}, {"GIO_LAUNCHED_DESKTOP_FILE_PID", "4242"}},
       "",
       true},
      {"launched from another entry of the same id, in other letter case",
       launchedFrom(entry, "org.example.Tool"),
       "/usr/bin/x",
       {{"GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/ORG.example.tool.desktop"}},
       "",
       true},
      {"a program started from inside the launched one",
       launchedFrom(entry, "org.example.Tool"),
       "/usr/bin/bash",
       {{"GIO_LAUNCHED_DESKTOP_FILE", entry}, {"GIO_LAUNCHED_DESKTOP_FILE_PID", "17"}},
       "",
       false},
      {"launched from another app's entry",
       launchedFrom(entry, "org.example.Tool"),
       "/usr/bin/x",
       {{"GIO_LAUNCHED_DESKTOP_FILE", dir / "apps/other.desktop"}},
       "",
       false},
      {"the Flatpak sandbox of the app", flatpak, "/app/bin/tool", {}, "ORG.EXAMPLE.TOOL", true},
      {"another Flatpak app", flatpak, "/app/bin/tool", {}, "org.example.Other", false},
      {"an empty match takes nothing",
       AppProcessMatch{},
       folder + "/bin/tool",
       {{"GIO_LAUNCHED_DESKTOP_FILE", entry}},
       "",
       false},
  };
  for (const Case &c : cases) {
    ProcessFacts facts;
    facts.executablePath = c.program;
    ScriptedProcesses process;
    // The environment and the Flatpak id reach belongs only through this source, while the facts
    // are also handed over directly.
    process.processes[pid] = {facts, c.environment, c.flatpak};
    EXPECT_EQ(LinuxRunningApplications::belongs(c.match, pid, facts, process), c.belongs) << c.what;
  }
}

TEST(RunningApps, AnInstanceAskedToQuitEndsAndIsSeenToEnd) {
  TempDir dir;
  const std::string id = bltest::testAppId("org.example.Sleeper");
  const std::string entry = dir / (id + ".desktop");
  // The entry is only named here and never written to disk, so the match must work without the
  // file. sleep starts no children, so the _PID variable is not needed to tell them apart.
  TestProcess child({"/bin/sleep", "30"}, {"GIO_LAUNCHED_DESKTOP_FILE=" + entry});
  ASSERT_TRUE(child.waitForProgram(realOf("/bin/sleep")));

  LinuxRunningApplications running;
  const auto found = running.instances(launchedFrom(entry, id));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->pid(), child.pid());
  EXPECT_FALSE(found[0]->isTerminated());
  EXPECT_TRUE(found[0]->terminate());
  // The signal is only a request and takes effect a little later, so the end is awaited before the
  // instance is asked about it.
  child.waitForEnd();
  EXPECT_TRUE(found[0]->isTerminated());
  EXPECT_FALSE(found[0]->terminate()) << "a request to an ended process is not delivered";
}

TEST(RunningApps, AProcessThatIgnoresTheRequestRunsOnAndIsNeverForced) {
  TempDir dir;
  const std::string id = bltest::testAppId("org.example.Stubborn");
  const std::string entry = dir / (id + ".desktop");
  // Launched as the desktop launches: the variables name the entry and the launched process,
  // so the shell's own children (which inherit them) are not the app's instances.
  const std::string launch =
      std::string("export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec /bin/sh -c \"") +
      bltest::stubbornScript + "\"";
  // $$ is the id of the first shell, and exec replaces the program but keeps the id. The variable
  // therefore still names the running script.
  TestProcess child({"/bin/sh", "-c", launch},
                    {"GIO_LAUNCHED_DESKTOP_FILE=" + entry, "PATH=/usr/bin:/bin"});
  // A request that came before the script ignores SIGTERM would end it by the default action, and
  // the test would prove nothing.
  ASSERT_TRUE(child.waitUntilIgnoring(SIGTERM));

  LinuxRunningApplications running;
  const auto found = running.instances(launchedFrom(entry, id));
  ASSERT_EQ(found.size(), 1u);
  // True means that the request was delivered, not that the process followed it.
  EXPECT_TRUE(found[0]->terminate());
  // The short wait gives a stronger signal time to show its effect, if one had been sent after the
  // request.
  EXPECT_FALSE(child.waitForEnd(0.3));
  EXPECT_FALSE(found[0]->isTerminated());
  child.kill();
  EXPECT_TRUE(found[0]->isTerminated());
}

TEST(RunningApps, AProgramCopiedIntoTheAppFolderIsFoundByItsPlace) {
  TempDir dir;
  const std::string program = copiedSleeper(dir);
  TestProcess child({program, "30"}, {});
  ASSERT_TRUE(child.waitForProgram(program));

  AppProcessMatch match;
  // The location is passed unresolved, unlike the program path above; bringing both to one form is
  // left to the lookup.
  match.location = dir / "Applications/Sleeper";
  LinuxRunningApplications running;
  const auto found = running.instances(match);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->pid(), child.pid());
  match.location = dir / "Applications/Other";
  EXPECT_TRUE(running.instances(match).empty());
}

TEST(RunningApps, AnotherUsersProcessIsNeverListedNorHeld) {
  const auto nobody = bltest::nobodyWhenRoot();
  if (!nobody)
    GTEST_SKIP() << "needs root to start a process of another user";
  TempDir dir;
  const std::string entry = dir / "org.example.Foreign.desktop";
  TestProcess child({"/bin/sleep", "30"}, {"GIO_LAUNCHED_DESKTOP_FILE=" + entry}, *nobody);
  ASSERT_TRUE(child.waitForProgram(realOf("/bin/sleep")));

  LinuxRunningApplications running;
  // The child carries the very variable that would make it a match, so only its user can be the
  // reason it is not listed.
  EXPECT_TRUE(running.instances(launchedFrom(entry, "org.example.Foreign")).empty());
  EXPECT_EQ(running.instance(child.pid()), nullptr);
  EXPECT_TRUE(child.isAlive());
}

TEST(RunningApps, ThisProcessAndEndedOnesAreNotHeld) {
  LinuxRunningApplications running;
  EXPECT_EQ(running.instance(::getpid()), nullptr);
  // For kill, the id 0 means the caller's whole process group, so it must not become an instance
  // that can be asked to quit.
  EXPECT_EQ(running.instance(0), nullptr);
  TestProcess child({"/bin/true"}, {});
  child.waitForEnd();
  EXPECT_EQ(running.instance(child.pid()), nullptr);
}

TEST(RunningApps, AProcessOfThisUserIsHeldByItsId) {
  TestProcess child({"/bin/sleep", "30"}, {});
  ASSERT_TRUE(child.waitForProgram(realOf("/bin/sleep")));
  LinuxRunningApplications running;
  // No match is involved: the child has no launch variables, and belonging to this user is enough.
  const auto held = running.instance(child.pid());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->pid(), child.pid());
  EXPECT_TRUE(held->terminate());
  child.waitForEnd();
  EXPECT_TRUE(held->isTerminated());
}

TEST(RunningApps, ManyApplicationsAreAnsweredFromOneLookAtTheProcesses) {
  TempDir dir;
  bltest::makeDirs(dir / "Applications/Tool/bin");
  bltest::makeDirs(dir / "Applications/Tool2");
  bltest::writeFile(dir / "Tool.AppImage", "image");
  bltest::writeFile(dir / "apps/org.example.Tool.desktop", "[Desktop Entry]\n");
  bltest::writeFile(dir / "apps/org.example.Editor.desktop", "[Desktop Entry]\n");
  // The link's own name would give the id "editor-link", so the process is tied to the editor only
  // if the link is followed.
  std::filesystem::create_symlink(dir / "apps/org.example.Editor.desktop", dir / "editor-link");
  const std::string folder = realOf(dir / "Applications/Tool");
  const std::string image = realOf(dir / "Tool.AppImage");
  const uid_t me = ::getuid();
  // Builds the facts of a process that belongs to this user by both ids; processes 16 and 17 below
  // change one id each.
  const auto own = [&](const std::string &program) {
    ProcessFacts facts;
    facts.executablePath = program;
    facts.uid = me;
    facts.realUid = me;
    return facts;
  };

  ScriptedProcesses source;
  source.processes[10] = {own(folder + "/bin/tool"), {}, ""};
  source.processes[11] = {own("/tmp/.mount_T/AppRun"), {{"APPIMAGE", image}}, ""};
  // Launched through a link to the editor's entry, so only the resolved entry ties it.
  source.processes[12] = {
      own("/usr/bin/editor"),
      {{"GIO_LAUNCHED_DESKTOP_FILE", dir / "editor-link"}, {"GIO_LAUNCHED_DESKTOP_FILE_PID", "12"}},
      ""};
  // A shell the editor started: it inherits the variables and is not the editor.
  source.processes[13] = {
      own("/usr/bin/bash"),
      {{"GIO_LAUNCHED_DESKTOP_FILE", dir / "editor-link"}, {"GIO_LAUNCHED_DESKTOP_FILE_PID", "12"}},
      ""};
  // White space around the id and its letter case must not matter: this has to meet
  // "org.example.viewer" below.
  source.processes[14] = {own("/app/bin/viewer"), {}, " Org.Example.Viewer\n"};
  source.processes[15] = {
      own("/usr/bin/x"),
      {{"GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/ORG.example.Player.desktop"}},
      ""};
  // Processes 16 and 17 are the only ones in Tool2, and each differs from this user in just one
  // id. The answer for Tool2 is false, so one differing id is enough to drop a process.
  ProcessFacts foreign = own(dir / "Applications/Tool2/tool2");
  foreign.uid = me + 1;
  source.processes[16] = {foreign, {}, ""};
  ProcessFacts setuid = own(dir / "Applications/Tool2/tool2");
  setuid.realUid = me + 1;
  source.processes[17] = {setuid, {}, ""};
  // A process whose program path is empty still counts as an own one, and its environment is read
  // like the others'.
  source.processes[18] = {own(""), {}, ""};

  std::vector<AppProcessMatch> matches(9);
  matches[0].location = dir / "Applications/Tool/"; // the program inside its folder
  matches[1].location = dir / "Applications/Tool2"; // only other users' processes
  matches[2].location = image;                      // through APPIMAGE
  matches[3] = launchedFrom(dir / "apps/org.example.Editor.desktop", "org.example.Editor");
  matches[4] = launchedFrom(dir / "apps/org.example.Other.desktop", "org.example.Other");
  matches[5].flatpakAppId = "org.example.viewer";
  matches[6].desktopFileId = "org.example.player"; // by the launched entry's id
  matches[7].location = "/";                       // every program with a path
  // matches[8] stays empty: it takes nothing.

  const std::shared_ptr<ScriptedProcesses> shared(&source, [](ScriptedProcesses *) {});
  // shared does not own source, which lives on the stack; its deleter does nothing. source
  // outlives running, and its counters can still be read afterwards.
  const LinuxRunningApplications running(shared, me);
  const std::vector<bool> answer = running.running(matches);
  EXPECT_EQ(answer, (std::vector<bool>{true, false, true, true, false, true, true, true, false}));
  // The same answers, one application and one process at a time.
  for (size_t i = 0; i < matches.size(); ++i) {
    // The plain way to the same answer tries each process against this match. belongs takes no
    // user, so the two user checks stand here beside it.
    bool any = false;
    for (const auto &[pid, process] : source.processes)
      any = any || (process.facts.uid == me && process.facts.realUid == me &&
                    LinuxRunningApplications::belongs(matches[i], pid, process.facts, source));
    EXPECT_EQ(answer[i], any) << "application " << i;
  }

  // The loop above also read from source, so the counters start again before the one call that is
  // measured.
  source.factReads = source.environmentReads = 0;
  running.running(matches);
  // Nine processes are scripted, 10 to 18. Processes 16 and 17 drop out by their user ids before
  // their environment is read, which leaves 9 - 2 = 7 reads. Nine matches must not multiply either
  // number.
  EXPECT_EQ(source.factReads, 9) << "each process's facts once";
  EXPECT_EQ(source.environmentReads, 7) << "each own process's environment once";
  EXPECT_TRUE(running.running({}).empty());
}

TEST(RunningApps, TheLiveLookFindsARunningProgramInItsFolder) {
  TempDir dir;
  const std::string program = copiedSleeper(dir);
  TestProcess child({program, "30"}, {});
  ASSERT_TRUE(child.waitForProgram(program));

  std::vector<AppProcessMatch> matches(2);
  matches[0].location = dir / "Applications/Sleeper";
  matches[1].location = dir / "Applications/Other";
  EXPECT_EQ(LinuxRunningApplications().running(matches), (std::vector<bool>{true, false}));
  child.kill();
  // The process has to be gone before the second look, which must no longer find it.
  child.waitForEnd();
  EXPECT_EQ(LinuxRunningApplications().running(matches), (std::vector<bool>{false, false}));
}
