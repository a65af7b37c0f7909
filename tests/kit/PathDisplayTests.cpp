#include <cstdlib>
#include <gtest/gtest.h>

#include "Kit/PathDisplay.h"

using namespace baylark;

TEST(PathDisplay, OnlyTheHomeFolderItselfBecomesATilde) {
  const struct {
    const char *path, *home, *shown;
  } cases[] = {
      {"/home/bob", "/home/bob", "~"},
      {"/home/bob/", "/home/bob", "~/"},
      {"/home/bob/Movies", "/home/bob", "~/Movies"},
      {"/home/bob/x/home/bob/y", "/home/bob", "~/x/home/bob/y"},
      {"/home/bob2/x", "/home/bob", "/home/bob2/x"},
      {"/mnt/backup/home/bob/x", "/home/bob", "/mnt/backup/home/bob/x"},
      {"/home/bo", "/home/bob", "/home/bo"},
      {"/home/bob/Movies", "/home/bob/", "~/Movies"},
      {"/etc/hosts", "/", "/etc/hosts"},
      {"/home/bob/x", "", "/home/bob/x"},
      {"relative/path", "/home/bob", "relative/path"},
      {"", "/home/bob", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(displayPath(c.path, c.home), c.shown) << c.path << " with home " << c.home;
}

TEST(PathDisplay, UsesTheUsersHomeFolder) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(displayPath(home + "/Downloads"), "~/Downloads");
  EXPECT_EQ(displayPath("/var" + home), "/var" + home);
}

TEST(PathDisplay, OneLineShowsControlsAndBadBytesAsReplacement) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"~/Movies", "~/Movies"},
      {"a\nb\tc", "a\uFFFDb\uFFFDc"},
      {std::string("caf\xe9"), "caf\uFFFD"},
      {"caf\u00e9 \u2028x", "caf\u00e9 \uFFFDx"},
      {"-rf", "-rf"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(displayLine(c.text), c.shown) << c.text;
}
