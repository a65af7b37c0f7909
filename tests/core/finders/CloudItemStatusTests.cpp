/*
 * These tests pin how a status is built from the values a ubiquity source reports, and how a
 * status is turned into one verdict. The verdict rules are tried in order and the first match
 * decides, so the rows combine flags that several rules could claim. The last test asks the live
 * source on Linux, which knows of no synced items.
 */
#include <gtest/gtest.h>

#include "CloudItemStatus.h"
#include "FakeCloud.h"

using namespace baylark;
using Download = CloudItemStatus::Download;
using Verdict = CloudItemStatus::Verdict;

namespace {

// Names the positional fields of CloudItemStatus in their order, since a row of bare booleans is
// easy to get wrong.
CloudItemStatus status(bool ubiquitous, Download download, bool uploaded, bool uploading,
                       bool conflicts, bool directory, bool package, int64_t size) {
  return {ubiquitous, download, uploaded, uploading, conflicts, directory, package, size};
}

} // namespace

// The number that starts each row's name is the place of its rule in the order of checks.
TEST(CloudItemStatus, VerdictTableRowByRow) {
  struct Row {
    const char *what;
    CloudItemStatus status;
    Verdict verdict;
  };
  // A plain folder stays a folder even with a conflict and an upload. A conflict beats uploading,
  // and uploading beats the download state. The last row has no local bytes but is notUploaded, so
  // rules 3 to 6 hold only for items that are uploaded, not uploading and free of conflicts.
  const std::vector<Row> rows = {
      {"1 not synced", status(false, Download::current, true, false, false, false, false, 4096),
       Verdict::notCloudItem},
      {"1 not synced folder", status(false, Download::current, true, false, false, true, false, 0),
       Verdict::notCloudItem},
      {"2 plain folder, uploaded",
       status(true, Download::current, true, false, false, true, false, 0), Verdict::folder},
      {"2 plain folder, not uploaded",
       status(true, Download::unknown, false, true, true, true, false, 0), Verdict::folder},
      {"3 current with bytes", status(true, Download::current, true, false, false, false, false, 1),
       Verdict::evictable},
      {"3 outdated with bytes",
       status(true, Download::outdated, true, false, false, false, false, 8192),
       Verdict::evictable},
      {"3 package judged like a file",
       status(true, Download::current, true, false, false, true, true, 12288), Verdict::evictable},
      {"4 current without bytes",
       status(true, Download::current, true, false, false, false, false, 0),
       Verdict::notDownloaded},
      {"4 outdated, negative size",
       status(true, Download::outdated, true, false, false, false, false, -1),
       Verdict::notDownloaded},
      {"5 cloud only",
       status(true, Download::notDownloaded, true, false, false, false, false, 4096),
       Verdict::notDownloaded},
      {"6 unknown download",
       status(true, Download::unknown, true, false, false, false, false, 4096),
       Verdict::unknownStatus},
      {"7 conflict while uploading",
       status(true, Download::current, true, true, true, false, false, 4096), Verdict::conflict},
      {"7 conflict, not uploaded",
       status(true, Download::current, false, false, true, false, false, 4096), Verdict::conflict},
      {"8 uploaded, uploading again",
       status(true, Download::current, true, true, false, false, false, 4096), Verdict::uploading},
      {"9 not uploaded", status(true, Download::current, false, false, false, false, false, 4096),
       Verdict::notUploaded},
      {"9 not uploaded, cloud only",
       status(true, Download::notDownloaded, false, false, false, false, false, 0),
       Verdict::notUploaded},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Compared by raw value so that a failure prints the verdict's name.
    EXPECT_EQ(rawValue(row.status.verdict()), rawValue(row.verdict));
  }
}

// No status comes back unless the source says outright that the item is ubiquitous; no values, an
// absent flag and false all give nullopt.
TEST(CloudItemStatus, UbiquityStatusReadsTheFiveValues) {
  using D = UbiquityValues::Downloading;
  struct Row {
    std::optional<UbiquityValues> values;
    std::optional<CloudItemStatus> expected;
  };
  // D::downloaded becomes outdated: there is a local copy, but not the current one. The package
  // flag and the size 77 come from the caller and must pass through unchanged.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt},
      {UbiquityValues{}, std::nullopt},
      {UbiquityValues{false, D::current, true, false, false}, std::nullopt},
      {UbiquityValues{true, D::current, true, false, false},
       status(true, Download::current, true, false, false, false, true, 77)},
      {UbiquityValues{true, D::downloaded, false, true, true},
       status(true, Download::outdated, false, true, true, false, true, 77)},
      {UbiquityValues{true, D::notDownloaded, true, false, false},
       status(true, Download::notDownloaded, true, false, false, false, true, 77)},
      {UbiquityValues{true, D::other, true, false, false},
       status(true, Download::unknown, true, false, false, false, true, 77)},
      // Absent values: unknown download, flags false.
      {UbiquityValues{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       status(true, Download::unknown, false, false, false, false, true, 77)},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    bltest::FakeUbiquitySource source;
    // For the first row the source is left without an entry for the path.
    if (rows[i].values)
      source.set("/c/x", *rows[i].values);
    EXPECT_EQ(CloudFiles::ubiquityStatus(source, "/c/x", false, true, 77), rows[i].expected);
  }
}

// Uses "/" because it exists on every Linux system, so the empty answers do not come from a
// missing path.
TEST(CloudItemStatus, LinuxSourceReportsNothingSynced) {
  EXPECT_EQ(CloudFiles::ubiquityStatus(liveUbiquitySource(), "/", true, false, 0), std::nullopt);
  EXPECT_FALSE(liveUbiquitySource().isPackage("/"));
  EXPECT_FALSE(liveUbiquitySource().isDataless("/"));
  EXPECT_EQ(liveUbiquitySource().displayName("/"), std::nullopt);
}
