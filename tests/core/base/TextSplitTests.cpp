/*
 * Checks splitting on a character, with empty pieces dropped or kept, and plain substring
 * replacement.
 */
#include <gtest/gtest.h>

#include "TextSplit.h"

using namespace baylark;

TEST(TextSplit, DroppingAndKeepingEmptyPieces) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string text;
    Pieces dropping, keeping;
  };
  // When empties are kept, n separators give n + 1 pieces: the three dots in "a..b." give four,
  // and dropping the empties leaves two.
  const std::vector<Case> cases = {
      {"", {}, {""}},
      {"a", {"a"}, {"a"}},
      {"a.b", {"a", "b"}, {"a", "b"}},
      {"a..b.", {"a", "b"}, {"a", "", "b", ""}},
      {".", {}, {"", ""}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(splitDroppingEmpty(c.text, '.'), c.dropping) << c.text;
    EXPECT_EQ(splitKeepingEmpty(c.text, '.'), c.keeping) << c.text;
  }
}

TEST(TextSplit, ReplaceAllReplacesEveryOccurrenceOnce) {
  EXPECT_EQ(replaceAll("a/b/c", "/", ";"), "a;b;c");
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa"); // no re-scan of what was put in
  EXPECT_EQ(replaceAll("abc", "x", "y"), "abc");
  EXPECT_EQ(replaceAll("", "a", "b"), "");
}
