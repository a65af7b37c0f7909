/*
 * Helpers that build files with known times, walk or scan them, and make rules to run against the
 * result. Raw walks go through walk(), whose callback can use childNamed(); tree tests use
 * scanFixture() and then nodeAt().
 */
#include "support/FixtureTree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bltest {

int walk(const std::string &root, int threads, const std::function<void(bl_scan *)> &check) {
  bl_scan *scan = bl_scan_create(root.c_str(), threads);
  const int status = bl_scan_run(scan);
  // The check runs whatever the status, and before the context is destroyed: node and name
  // pointers taken from the scan must not be kept past it.
  if (check)
    check(scan);
  bl_scan_destroy(scan);
  return status;
}

int childNamed(bl_scan *scan, uint32_t parent, const std::string &name) {
  const bl_node *nodes = bl_scan_nodes(scan);
  const char *names = bl_scan_names(scan);
  // A node's children sit side by side in the array: child_start 5 and child_count 3 mean nodes 5,
  // 6 and 7.
  for (uint32_t i = 0; i < nodes[parent].child_count; i++) {
    const uint32_t c = nodes[parent].child_start + i;
    if (name == std::string(names + nodes[c].name_off, nodes[c].name_len))
      return static_cast<int>(c);
  }
  return -1;
}

void writeFileAt(const std::string &path, const std::string &content, int64_t mtime) {
  writeFile(path, content);
  // The time is set last, because writing the content would move it to now.
  setModified(path, mtime);
}

void makeDirAt(const std::string &path, int64_t mtime) {
  makeDirs(path);
  // Adding an entry to the folder later changes its time again, so fill it first.
  setModified(path, mtime);
}

std::shared_ptr<baylark::ScanTree> scanFixture(const std::string &path) {
  return baylark::DiskScanner::scan(path, 2);
}

int nodeAt(const baylark::ScanTree &tree, const std::string &path) {
  const auto node = tree.find(path);
  // An absent path fails the test but does not stop it, so the caller goes on with -1.
  EXPECT_TRUE(node.has_value()) << path;
  return node.value_or(-1);
}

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
