/*
 * Computes the texts, order and selections of the cloud screen from values passed in, without
 * keeping any screen state. evaluateCloud comes first: it makes one summary for each root and
 * picks and sorts the visible ones, and cloudCard then turns a root and its summary into a card
 * with folder rows. A removal goes through cloudConfirmation for the question and cloudSelection
 * for the items, and both read its folder the same way. The filter and the time must be passed
 * alike to evaluation and selection for the two to agree.
 */
#include "CloudFigures.h"

#include <algorithm>

#include "Kit/PathDisplay.h"

namespace baylark {

namespace {

int64_t evictableBytesOf(const std::optional<CloudSummary> &summary) {
  return summary ? summary->evictableBytes : 0;
}

// Negative values become 0; a plain cast would turn -1 into a huge number. Item counts go through
// it as well.
uint64_t unsignedBytes(int64_t bytes) { return bytes > 0 ? static_cast<uint64_t>(bytes) : 0; }

std::string itemCount(int count, const TextContext &words) {
  const uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
  return words.format(countedKey("1 item", "%lld items", n), {std::to_string(n)});
}

std::string providerName(CloudProvider provider, const TextContext &words) {
  return words.text(displayName(provider));
}

} // namespace

CloudTexts cloudTexts(const TextContext &words) {
  return {words.text("Keep in the Cloud"),
          words.text("Free the space of files that are already in the cloud. They download again "
                     "when you open them."),
          words.text("Not opened for"),
          words.text("Checking which files are downloaded\u2026"),
          words.text("Only files already safe in the cloud are removed from this computer. "
                     "Nothing is deleted."),
          words.text("Remove Downloads"),
          words.text("Remove Download"),
          words.text("Cancel")};
}

const std::vector<int> &cloudFilterChoices() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<int> choices{0, 30, 90, 365};
  return choices;
}

std::string cloudFilterLabel(int days, const TextContext &words) {
  switch (days) {
  case 0:
    return words.text("Any time");
  case 365:
    return words.text("1 year");
  // Takes the remaining choices, so 30 gives "30 days". There is no singular form, as 1 is not
  // among the choices.
  default:
    return words.format("%lld days", {std::to_string(days)});
  }
}

// Zero must become an absent filter here, because the scan would otherwise receive an actual limit
// of 0 days.
std::optional<int> filterDays(int unusedFor) {
  if (unusedFor == 0)
    return std::nullopt;
  return unusedFor;
}

CloudEvaluation evaluateCloud(const std::vector<CloudRoot> &roots, const CloudScanTable &scans,
                              int unusedFor, double now) {
  CloudEvaluation evaluation;
  evaluation.summaries.reserve(roots.size());
  for (const CloudRoot &root : roots) {
    const auto scan = scans.find(root.id());
    // A root without a scan still gets an empty slot; skipping it would shift the later summaries
    // away from their roots.
    if (scan == scans.end())
      evaluation.summaries.emplace_back();
    else
      evaluation.summaries.push_back(
          scan->second.summary(filterDays(unusedFor), now, summaryFolderLimit, summaryFileLimit));
  }
  for (size_t i = 0; i < roots.size(); ++i) {
    const auto &summary = evaluation.summaries[i];
    const CloudRoot::Kind::Case kind = roots[i].kind.kind;
    // An app folder with 99,999,999 evictable bytes is left out and one with 100,000,000 is
    // listed, while other scanned roots stay even at 0. The bytes are those left after the filter,
    // so a longer period can make an app folder disappear.
    const bool listed = summary ? kind != CloudRoot::Kind::Case::iCloudAppData ||
                                      summary->evictableBytes >= appFolderMinimum
                                : kind == CloudRoot::Kind::Case::iCloudDrive;
    if (listed)
      evaluation.visible.push_back(i);
  }
  // Sorts indices, leaving roots and summaries in place. With 5 GB, no scan and 7 GB the order
  // becomes 2, 0, 1; roots with equal bytes keep their given order.
  std::stable_sort(evaluation.visible.begin(), evaluation.visible.end(), [&](size_t a, size_t b) {
    return evictableBytesOf(evaluation.summaries[a]) > evictableBytesOf(evaluation.summaries[b]);
  });
  return evaluation;
}

bool cloudControlsShown(CloudNotice notice) { return notice != CloudNotice::noRoots; }

// Missing access wins over an empty list, since the roots can't be judged without it. During a
// scan an empty list gives no notice, so the empty state waits until the scan has ended.
CloudNotice cloudNotice(bool hasFullDiskAccess, bool noRoots, bool scanning) {
  if (!hasFullDiskAccess)
    return CloudNotice::accessGate;
  if (noRoots && !scanning)
    return CloudNotice::noRoots;
  return CloudNotice::none;
}

CloudNoticeText cloudNoticeText(CloudNotice notice, bool syncService, const TextContext &words) {
  switch (notice) {
  case CloudNotice::accessGate:
    return {words.text("Full Disk Access needed"), "lock.fill",
            words.text("Baylark needs Full Disk Access to see which cloud files are downloaded, "
                       "without the system asking for each service.")};
  case CloudNotice::noRoots:
    if (!syncService)
      return {words.text("No cloud storage on this computer"), "icloud.slash",
              words.text("No cloud service on this computer keeps files online-only, so there "
                         "is nothing to keep in the cloud.")};
    return {words.text("No cloud storage on this computer"), "icloud.slash",
            words.text("Cloud services appear here when they sync files to this computer and can "
                       "keep them online-only.")};
  case CloudNotice::none:
    break;
  }
  return {};
}

std::vector<CloudFolderRow> cloudFolderRows(const CloudSummary &summary, const TextContext &words) {
  std::vector<CloudFolderRow> rows;
  // The folder field keeps the raw name because a removal has to match it; only the shown name is
  // reduced to one line.
  for (const CloudSummary::Folder &folder : summary.topFolders)
    rows.push_back({folder.name, singleLine(folder.name),
                    folder.name.empty() ? "doc.on.doc" : "folder.fill",
                    itemCount(folder.count, words), words.bytes(unsignedBytes(folder.bytes))});
  // Files at the top level get a row only from 1 byte on, whatever their count. The empty folder
  // name is the value a removal uses for them.
  if (summary.rootFilesBytes >= 1)
    rows.push_back({"", words.text("Files at the top level"), "doc.on.doc",
                    itemCount(summary.rootFilesCount, words),
                    words.bytes(unsignedBytes(summary.rootFilesBytes))});
  return rows;
}

CloudCard cloudCard(const CloudRoot &root, const std::optional<CloudSummary> &summary,
                    bool evicting, const std::optional<std::string> &expanded,
                    const TextContext &words) {
  CloudCard card;
  card.path = root.id();
  card.name = singleLine(root.displayName());
  card.symbol = root.symbolName();
  card.evicting = evicting;
  // With nothing expanded the optional is empty and equals no path, so the card stays closed.
  card.expanded = expanded == root.id();
  card.expandLabel = words.text(card.expanded ? "Hide Items" : "Show Items");
  // Without a summary the card ends here, with size, uploading text and folders left empty even if
  // it is expanded.
  if (!summary) {
    card.checking = true;
    card.status = words.text("Checking\u2026");
    return card;
  }
  // The status goes by count and the size below by bytes, so items that add up to 0 bytes are
  // counted but show no size.
  if (summary->evictableCount != 0) {
    const uint64_t count = unsignedBytes(summary->evictableCount);
    card.status = words.format(countedKey("1 downloaded item", "%lld downloaded items", count),
                               {std::to_string(count)});
  } else {
    card.status = words.text("Everything is already in the cloud only");
  }
  if (summary->waitingForUploadCount >= 1)
    card.uploading = words.format("%@ still uploading \u2014 kept on this computer",
                                  {words.bytes(unsignedBytes(summary->waitingForUploadBytes))});
  if (summary->evictableBytes >= 1)
    card.size = words.bytes(unsignedBytes(summary->evictableBytes));
  if (card.expanded)
    card.folders = cloudFolderRows(*summary, words);
  return card;
}

CloudConfirmation cloudConfirmation(const std::optional<CloudScreenState::Removal> &removal,
                                    const TextContext &words) {
  if (!removal)
    return {"", words.format("The files stay in %@ and download again when you open them.",
                             {words.text("the cloud")})};
  const std::string rootName = singleLine(removal->root.displayName());
  std::string title;
  // An absent folder and an empty one differ: absent asks about the whole root, "" about the files
  // at its top, and "Photos" about that folder.
  if (!removal->folder)
    title = words.format("Remove all downloads of %@?", {rootName});
  else if (removal->folder->empty())
    title = words.format("Remove downloads at the top of %@?", {rootName});
  else
    title = words.format("Remove downloads in \u201C%@\u201D?", {singleLine(*removal->folder)});
  return {title, words.format("The files stay in %@ and download again when you open them.",
                              {providerName(removal->root.provider, words)})};
}

// Selects afresh from the scan with the filter and time given. Unlike the summary it passes no
// folder or file limit, so a removal of the whole root isn't restricted to the folders shown on
// the card.
std::vector<std::string> cloudSelection(const CloudScanTable &scans,
                                        const CloudScreenState::Removal &removal, int unusedFor,
                                        double now) {
  const auto scan = scans.find(removal.root.id());
  if (scan == scans.end())
    return {};
  return scan->second.evictableURLs(removal.folder, filterDays(unusedFor), now);
}

} // namespace baylark
