#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CloudRoot.h"
#include "CloudScan.h"
#include "Kit/Wording.h"

// Every rule of the Keep in the Cloud screen as plain values: which roots it lists and in which
// order, each card's and folder row's texts and states, the notices, and the removal's question
// and selection. The screen's presenter feeds it the model's values and hands the results to QML.
namespace baylark {

// The model's latest scan of each root, by the root's path.
using CloudScanTable = std::map<std::string, CloudScan>;

// The screen's own state: it lives as long as the screen and is never stored.
struct CloudScreenState {
  // The removal that waits for confirmation. No folder: every evictable item of the root; ""
  // the items directly in the root; else the items inside that top-level folder.
  struct Removal {
    CloudRoot root;
    std::optional<std::string> folder;
  };
  int unusedFor = 0;                   // days; 0 = any time
  std::optional<std::string> expanded; // the path of the one open root
  std::optional<Removal> confirming;
};

// The screen's fixed texts.
struct CloudTexts {
  std::string title;
  std::string subtitle;
  std::string filterLabel;
  std::string busy;
  std::string footer;
  std::string removeAll; // the card's and the confirmation's action
  std::string removeOne; // a folder row's
  std::string cancel;
};
CloudTexts cloudTexts(const TextContext &words);

// The filter's choices in order: 0 (any time), 30, 90, 365 days.
const std::vector<int> &cloudFilterChoices();
// "Any time", "30 days", "90 days", "1 year".
std::string cloudFilterLabel(int days, const TextContext &words);
// Nothing for 0 (every item counts), else the days.
std::optional<int> filterDays(int unusedFor);

// App folders of single iCloud apps are listed only from this many evictable bytes.
inline constexpr int64_t appFolderMinimum = 100'000'000;
inline constexpr int summaryFolderLimit = 8;
inline constexpr int summaryFileLimit = 20;

// One evaluation of the screen: each root's summary computed once (none without a scan), and
// the roots listed, in list order.
struct CloudEvaluation {
  std::vector<std::optional<CloudSummary>> summaries; // parallel to the roots
  std::vector<size_t> visible;                        // indices into the roots
};
// A root with a scan is listed unless it is an app folder under appFolderMinimum evictable
// bytes; one without a scan only when it is the iCloud Drive root. Stably sorted by evictable
// bytes, largest first, a root without a summary counting 0.
CloudEvaluation evaluateCloud(const std::vector<CloudRoot> &roots, const CloudScanTable &scans,
                              int unusedFor, double now);

// What stands below the header, the first that applies.
enum class CloudNotice { none, accessGate, noRoots };
CloudNotice cloudNotice(bool hasFullDiskAccess, bool noRoots, bool scanning);
// Whether the filter and the footer show: not over the empty state, where there is nothing to
// filter or remove.
bool cloudControlsShown(CloudNotice notice);

struct CloudNoticeText {
  std::string title;
  std::string symbol;
  std::string description;
  bool operator==(const CloudNoticeText &) const = default;
};
// Without a sync service (Linux) the empty state says there is nothing to keep in the cloud
// rather than promising services that never appear.
CloudNoticeText cloudNoticeText(CloudNotice notice, bool syncService, const TextContext &words);

// One row of an open card's folder list.
struct CloudFolderRow {
  std::string folder; // the removal's folder: the name, "" for the files at the top level
  std::string name;   // one line
  std::string symbol;
  std::string count; // "1 item", "%lld items"
  std::string size;
  bool operator==(const CloudFolderRow &) const = default;
};

// One root's card.
struct CloudCard {
  std::string path;
  std::string name; // the display name, one line
  std::string symbol;
  bool checking = false; // no scan yet
  std::string status;
  std::string uploading; // empty: hidden
  std::string size;      // empty: no size, no remove or expand button
  bool evicting = false; // buttons disabled, spinner shown
  bool expanded = false;
  std::string expandLabel;             // "Hide Items" / "Show Items"
  std::vector<CloudFolderRow> folders; // only when open and summarised
  bool operator==(const CloudCard &) const = default;
};
CloudCard cloudCard(const CloudRoot &root, const std::optional<CloudSummary> &summary,
                    bool evicting, const std::optional<std::string> &expanded,
                    const TextContext &words);
// The folder rows of a summary: its top folders in order, then the files at the top level.
std::vector<CloudFolderRow> cloudFolderRows(const CloudSummary &summary, const TextContext &words);

// The confirmation's title and message; empty title and "the cloud" without a removal.
struct CloudConfirmation {
  std::string title;
  std::string message;
  bool operator==(const CloudConfirmation &) const = default;
};
CloudConfirmation cloudConfirmation(const std::optional<CloudScreenState::Removal> &removal,
                                    const TextContext &words);

// The items a confirmed removal evicts, with the filter and the time of the confirmation;
// empty when the root has no scan.
std::vector<std::string> cloudSelection(const CloudScanTable &scans,
                                        const CloudScreenState::Removal &removal, int unusedFor,
                                        double now);

} // namespace baylark
