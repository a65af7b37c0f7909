/*
 * Measures real folders in a temporary directory and compares the figures with those of du and of
 * the file system. It also checks which paths are left out of the result, and that lowering the
 * priority affects only the calling thread.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "FolderMeasurer.h"
#include "support/TempDir.h"

using baylark::LinuxFolderMeasurer;

namespace {

// `du -s -B1` of the path: allocated bytes, hard links once, as the measurement counts them.
uint64_t duBytes(const std::string &path) {
  // The path goes between single quotes, so it must not contain one.
  const std::string command = "du -s -B1 '" + path + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return 0;
  unsigned long long bytes = 0;
  // Output that does not start with a number gives 0, as a failed popen does.
  if (std::fscanf(pipe, "%llu", &bytes) != 1)
    bytes = 0;
  ::pclose(pipe);
  return bytes;
}

TEST(FolderMeasurerTest, FixtureTreeMatchesDu) {
  bltest::TempDir dir;
  const std::string root = dir / "tree";
  bltest::writeFile(root + "/a.txt", std::string(10'000, 'a'));
  bltest::writeFile(root + "/sub/b.bin", std::string(200'000, 'b'));
  bltest::writeFile(root + "/sub/deeper/c", "c");
  bltest::makeDirs(root + "/empty");
  // Both names share the same blocks, which must be counted once.
  ASSERT_EQ(::link((root + "/a.txt").c_str(), (root + "/sub/a-again").c_str()), 0);
  // Following this link would add the whole of /usr to the total.
  ASSERT_EQ(::symlink("/usr", (root + "/to-usr").c_str()), 0);
  LinuxFolderMeasurer measurer(dir.path());
  // The file lies inside the root that is also asked for, and still gets its own entry.
  const auto sizes = measurer.measure({root, root + "/a.txt"});
  ASSERT_EQ(sizes.count(root), 1u);
  EXPECT_EQ(sizes.at(root), duBytes(root));
  EXPECT_EQ(sizes.at(root + "/a.txt"), bltest::allocatedBytes(root + "/a.txt"));
}

TEST(FolderMeasurerTest, WhatCannotBeMeasuredHasNoEntry) {
  bltest::TempDir dir;
  bltest::makeDirs(dir / "real");
  bltest::writeFile(dir / "real/x", std::string(5000, 'x'));
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
  LinuxFolderMeasurer measurer(dir.path());
  // The link is left out even though its target, asked for by its real path, is measured.
  const auto sizes =
      measurer.measure({dir / "link", dir / "loop", dir / "missing", "/proc/sys", dir / "real"});
  EXPECT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes.count(dir / "real"), 1u);
  EXPECT_FALSE(LinuxFolderMeasurer::isMeasurable("/proc/sys", dir.path())); // another mount
}

TEST(FolderMeasurerTest, BackgroundPriorityIsNiceAndIdleIo) {
  int nice = 0;
  long ioClass = 0;
  bool set = false;
  // Linux keeps these priorities per thread, so a thread of its own takes the change and ends with
  // it.
  std::thread probe([&] {
    set = LinuxFolderMeasurer::enterBackgroundPriority();
    nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // The I/O class is held above the low 13 bits; class 3 is idle.
    ioClass = ::syscall(SYS_ioprio_get, 1, 0) >> 13;
  });
  probe.join();
  EXPECT_TRUE(set);
  EXPECT_EQ(nice, 19);
  EXPECT_EQ(ioClass, 3);
  // The caller's own thread is untouched.
  EXPECT_NE(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), 19);
}

} // namespace
