/*
 * These tests cover how paths and other texts are made ready for display: the home folder
 * shortened to a tilde, and a text reduced to one line of limited length.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "Kit/PathDisplay.h"

using namespace baylark;

TEST(PathDisplay, OnlyTheHomeFolderItselfBecomesATilde) {
  // The home folder has to match from the start and end at a path separator, so /home/bob2 stays
  // whole. A slash at the end of the home folder makes no difference, and a home of "/" or an
  // empty one shortens nothing.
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
  // HOME must be set here, because a std::string cannot be built from the null pointer getenv
  // returns otherwise.
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(displayPath(home + "/Downloads"), "~/Downloads");
  EXPECT_EQ(displayPath("/var" + home), "/var" + home);
}

TEST(SingleLine, LineBreaksAndControlsShowAsMarksLongTextsAreCutInTheMiddle) {
  const std::string long4000(4000, 'x');
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"two\nlines", "two?lines"},
      {"tab\there\r", "tab?here?"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"para\u2029sep", "para?sep"},
      {"été", "été"},
      {long4000, std::string(119, 'x') + "\u2026" + std::string(120, 'x')},
  };
  for (const auto &c : cases)
    EXPECT_EQ(singleLine(c.text), c.shown) << c.text.substr(0, 20);
  EXPECT_EQ(singleLine("abcdefghij", 5), "ab\u2026ij");
  // The limit counts characters and not bytes, so the two-byte é takes one place in the 120 of the
  // tail.
  EXPECT_EQ(singleLine(std::string(300, 'a') + "é", 240),
            std::string(119, 'a') + "\u2026" + std::string(119, 'a') + "é");
}
