#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DiskScanner.h"
#include "Rule.h"
#include "support/TempDir.h"
#include "walker.h"

// Fixture trees for the walker, the scan tree and the rule tests: built in a temp folder,
// then walked raw (bl_scan) or scanned into a ScanTree.
namespace bltest {

// Walker level.
// Runs a walk of `root` and hands the finished context to `check`; returns the status.
int walk(const std::string &root, int threads, const std::function<void(bl_scan *)> &check = {});
// Index of the node with this name under `parent`, or -1.
int childNamed(bl_scan *scan, uint32_t parent, const std::string &name);

// ScanTree and rule level.
// A fixed reference time for the age tests: 2026-12-14T08:00:00Z.
inline constexpr int64_t fixtureNow = 1797235200;
inline constexpr int64_t day = 86'400;

// Writes a file (parents created) and gives it the modification time `mtime`.
void writeFileAt(const std::string &path, const std::string &content, int64_t mtime);
// Creates a folder (parents created) and gives it the modification time `mtime`.
void makeDirAt(const std::string &path, int64_t mtime);
std::shared_ptr<baylark::ScanTree> scanFixture(const std::string &path);
// The node at an absolute path; fails the test when absent.
int nodeAt(const baylark::ScanTree &tree, const std::string &path);

baylark::Rule pathRule(const std::string &id, const std::string &path);
baylark::Rule childrenRule(const std::string &id, const std::string &path,
                           std::optional<std::string> pattern = std::nullopt);
baylark::Rule anywhereRule(const std::string &id, baylark::Rule::AnywhereSpec spec);
baylark::Rule filesRule(const std::string &id, baylark::Rule::FilesSpec spec);

} // namespace bltest
