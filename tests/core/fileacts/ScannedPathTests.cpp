#include "ScannedPath.h"

#include "platform/Paths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using baylark::ScannedPath;

// Many roads at once are each the road one look gives: folders shared by several paths, a path
// and a folder above it, a link on the way, a missing step, the anchor itself, a path given
// twice or with a trailing slash, and a path outside the home looked at from "/".
TEST(ScannedPath, LookAllGivesWhatEachLookGives) {
  bltest::TempDir home;
  for (const char *file : {"a/b/c/one", "a/b/c/two", "a/b/d/three", "a/b-x/four", "e/five"})
    bltest::writeFile(home / file, "x");
  ASSERT_EQ(::symlink((home / "a").c_str(), (home / "link").c_str()), 0);
  const std::vector<std::string> paths = {
      home / "a/b/c",
      home / "a/b/d",
      home / "a/b",
      home / "a/b-x",
      home / "a/b/c/one",
      home / "e",
      home / "link/b/c",
      home / "a/missing/c",
      home / "a/b/c",
      home / "a/b/d/",
      home.path(),
      home / "a/b/c/one/deeper",
      baylark::parentFolder(home.path()),
  };
  const auto roads = ScannedPath::lookAll(paths, home.path());
  ASSERT_EQ(roads.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const auto alone = ScannedPath::look(ScannedPath::anchorFor(paths[i], home.path()), paths[i]);
    ASSERT_EQ(roads[i].hasValue(), alone.hasValue());
    if (alone) {
      EXPECT_EQ(*roads[i], *alone);
      if (paths[i].find("/link/") == std::string::npos) {
        EXPECT_EQ(roads[i]->path(), std::string(baylark::paths::withoutTrailingSlashes(paths[i])));
      }
    } else {
      EXPECT_EQ(roads[i].error().kind, alone.error().kind);
      EXPECT_EQ(roads[i].error().place, alone.error().place);
    }
  }
  EXPECT_FALSE(roads[7]) << "a missing folder on the way";
  EXPECT_EQ(roads[6]->root, home / "a") << "a link on the way: the road starts at its target";
  EXPECT_TRUE(roads[6]->steps.size() == 2 && roads[6]->steps[0].identity);
}

} // namespace
