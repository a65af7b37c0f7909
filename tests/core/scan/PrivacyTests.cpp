/*
 * Pins the folder list that protectedPaths builds for a home folder: 23 fixed entries in a fixed
 * order, then one for each photo library in its Pictures folder. A last test holds the answers of
 * the Linux access probe.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Privacy.h"
#include "support/TempDir.h"

using baylark::Privacy::protectedPaths;

TEST(Privacy, ProtectedListHoldsTheGuardedFoldersInOrder) {
  const auto paths = protectedPaths("/home/ann-no-such-user");
  ASSERT_EQ(paths.size(), 23u);
  EXPECT_EQ(paths.front(), "/home/ann-no-such-user/Desktop");
  EXPECT_EQ(paths[17], "/home/ann-no-such-user/Library/Application Support/com.apple.TCC");
  EXPECT_EQ(paths.back(), "/home/ann-no-such-user/Library/Mobile Documents");
}

TEST(Privacy, PhotoLibrariesInPicturesAreAdded) {
  bltest::TempDir home;
  bltest::makeDirs(home / "Pictures/Photos Library.photoslibrary");
  bltest::makeDirs(home / "Pictures/Old.photoslibrary");
  // Neither this file, whose name goes on after .photoslibrary, nor the plain Holiday folder may
  // lift the count above 23 + 2.
  bltest::writeFile(home / "Pictures/x.photoslibrary.zip", "zip");
  bltest::makeDirs(home / "Pictures/Holiday");
  const auto paths = protectedPaths(home.path());
  ASSERT_EQ(paths.size(), 25u);
  std::vector<std::string> libraries(paths.begin() + 23, paths.end());
  // Sorted first, so the test does not depend on the order in which libraries are found.
  std::sort(libraries.begin(), libraries.end());
  EXPECT_EQ(libraries, (std::vector<std::string>{home / "Pictures/Old.photoslibrary",
                                                 home / "Pictures/Photos Library.photoslibrary"}));
}

TEST(Privacy, UnreadablePicturesFolderOnlyOmitsLibraries) {
  bltest::TempDir home;
  // A regular file in the folder's place makes listing fail even for root.
  bltest::writeFile(home / "Pictures", "not a folder");
  EXPECT_EQ(protectedPaths(home.path()).size(), 23u);
}

TEST(Privacy, LinuxProbeAnswersGrantedAndHasNoSettingsPage) {
  EXPECT_TRUE(baylark::Privacy::hasFullDiskAccess());
  EXPECT_TRUE(baylark::LinuxAccessProbe().hasFullDiskAccess());
  EXPECT_FALSE(baylark::Privacy::settingsURL());
}
