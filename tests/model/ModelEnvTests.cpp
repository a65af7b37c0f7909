/*
 * Checks how the model's environment names its scan targets and what the real Linux services
 * report. The target tests set fields on fakes and compare the whole target, including its icon
 * name. The other tests ask the running process and machine, so they check only what holds on any
 * of them, or compare with values set by the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ModelEnv.h"
#include "platform/Paths.h"
#include "support/FakeModelEnv.h"
#include "support/TempDir.h"

using namespace baylark;

TEST(ModelEnv, StartupTargetIsNamedAfterItsVolume) {
  bltest::FakeModelEnv fakes;
  struct Case {
    std::string path, label;
    bool listed;
    ScanTarget expected;
  };
  // The root is not among the listed volumes and takes the startup name; the last volume has an
  // empty name and falls back to the end of its path, "data".
  const std::vector<Case> cases = {
      {"/", "Computer", false, {"/", "Computer", "internaldrive.fill"}},
      {"/home", "Fast disk", true, {"/home", "Fast disk", "internaldrive.fill"}},
      {"/mnt/data", "", true, {"/mnt/data", "data", "internaldrive.fill"}},
  };
  for (const Case &c : cases) {
    fakes.volumes->startup = c.path;
    fakes.volumes->startupName = c.label;
    // The fakes are shared by all cases, so the volume of the case before has to go.
    fakes.volumes->volumes.clear();
    if (c.listed) {
      VolumeInfo volume;
      volume.path = c.path;
      volume.name = c.label;
      fakes.volumes->volumes.push_back(volume);
    }
    EXPECT_EQ(fakes.env().startupTarget(), c.expected) << c.path;
  }
}

TEST(ModelEnv, HomeTargetIsTheUsersHome) {
  bltest::FakeModelEnv fakes;
  fakes.user->home = "/home/ada";
  fakes.user->login = "ada";
  EXPECT_EQ(fakes.env().homeTarget(), (ScanTarget{"/home/ada", "ada", "house.fill"}));
}

TEST(ModelEnv, LinuxSessionReadsTheProcess) {
  const LinuxUserSession session;
  EXPECT_EQ(session.homeFolder(), bltest::testHome());
  EXPECT_FALSE(session.loginName().empty());
  EXPECT_EQ(session.currentFolder().front(), '/');
  // LANGUAGE is a list separated by colons; its first entry "de_DE" has to come back as "de-DE".
  setenv("LANGUAGE", "de_DE:fr", 1);
  EXPECT_EQ(session.preferredLanguages().front(), "de-DE");
  // The variable belongs to the whole process, so it is removed before other tests run.
  unsetenv("LANGUAGE");
}

TEST(ModelEnv, LinuxVolumesListTheStartupVolume) {
  const LinuxVolumeSource volumes;
  const std::string startup = volumes.startupVolumePath();
  EXPECT_EQ(startup.front(), '/');
  EXPECT_TRUE(volumes.volumeAt(startup));
  EXPECT_FALSE(volumes.volumeAt("/no/such/place/at/all"));
}

TEST(ModelEnv, SystemEnvironmentUsesTheDefaultPlaces) {
  const ModelEnv env = ModelEnv::system({"/usr/bin/baylark", "--limited"});
  EXPECT_TRUE(env.executor && env.user && env.access && env.volumes && env.rules && env.trash);
  EXPECT_EQ(env.journalFile, paths::appSupportFolder() + "/journal.json");
  // The program's own path is kept as the first argument, so the count is 2.
  EXPECT_EQ(env.arguments.size(), 2u);
  EXPECT_TRUE(env.access->hasFullDiskAccess());
}

TEST(ModelEnv, SystemEnvironmentFillsEveryServiceTheModelCalls) {
  // The model calls each service as given, with no fallback of its own.
  const ModelEnv env = ModelEnv::system({"/usr/bin/baylark"});
  // Each service is tested for being set and not called, so nothing is scanned, played or moved
  // here.
  EXPECT_TRUE(env.scanners && env.installedAppNames && env.installedPrograms && env.sameDownloads &&
              env.locateTool && env.desktop.reducesMotion && env.runAction &&
              env.desktop.playTrashSound && env.performHaptic && env.collectGhostReport &&
              env.desktop.revealInFileViewer && env.appLocations && env.measureAppSizes &&
              env.leftoverSearch && env.runningApps && env.recycle && env.reconcile);
  EXPECT_FALSE(env.desktop.folders) << "the window provides the folder dialog";
  EXPECT_FALSE(env.desktop.reducesMotion());
  // Compares two calls: a store made anew each time would differ.
  EXPECT_EQ(ModelEnv::feedStore(), ModelEnv::feedStore()) << "one store per process";
  EXPECT_FALSE(ModelEnv::appVersion().empty());
}
