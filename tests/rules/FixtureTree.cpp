/*
 * Helpers for rule tests: they lay out files and folders with chosen modification times, scan them
 * into a tree, look up nodes by path and build minimal rules, one helper for each way of matching.
 */
#include "FixtureTree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace bltest {

// The time is set last because writing the content would refresh it.
void writeFileAt(const std::string &path, const std::string &content, int64_t mtime) {
  writeFile(path, content);
  setModified(path, mtime);
}

// Adding or removing an entry later changes the folder's time again, so fill the folder before
// calling this.
void makeDirAt(const std::string &path, int64_t mtime) {
  makeDirs(path);
  setModified(path, mtime);
}

std::shared_ptr<baylark::ScanTree> scanFixture(const std::string &path) {
  return baylark::DiskScanner::scan(path, 2);
}

// A missing path marks the test as failed but does not stop it; the caller goes on with -1, which
// must not be used as a node.
int nodeAt(const baylark::ScanTree &tree, const std::string &path) {
  const auto node = tree.find(path);
  EXPECT_TRUE(node.has_value()) << path;
  return node.value_or(-1);
}

// The id also serves as the English title, and category and safety are the same for every rule
// built here, so such rules differ only in id and match.
static baylark::Rule baseRule(const std::string &id, baylark::Rule::Match match) {
  baylark::Rule rule;
  rule.id = id;
  rule.title = baylark::LocalizedText::english(id);
  rule.category = "caches";
  rule.safety = baylark::Safety::review;
  rule.match = std::move(match);
  return rule;
}

baylark::Rule pathRule(const std::string &id, const std::string &path) {
  return baseRule(id, baylark::Rule::Match::path(path));
}

baylark::Rule childrenRule(const std::string &id, const std::string &path,
                           std::optional<std::string> pattern) {
  return baseRule(id, baylark::Rule::Match::children(path, std::move(pattern)));
}

baylark::Rule anywhereRule(const std::string &id, baylark::Rule::AnywhereSpec spec) {
  return baseRule(id, baylark::Rule::Match::anywhere(std::move(spec)));
}

baylark::Rule filesRule(const std::string &id, baylark::Rule::FilesSpec spec) {
  return baseRule(id, baylark::Rule::Match::files(std::move(spec)));
}

} // namespace bltest
