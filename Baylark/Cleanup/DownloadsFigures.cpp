/*
 * Turns download findings and a scan tree into the plain values of the screen. liveFindings()
 * drops the findings whose node the tree no longer has, and downloadsScreen() groups the rest by
 * kind and fills in each row. downloadsScreen() reads names and sizes by node without a check of
 * its own, so with a tree its findings must have passed liveFindings() for that same tree.
 */
#include "DownloadsFigures.h"

#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"

namespace baylark {

std::string_view downloadsSymbol(DownloadsHygiene::Kind kind) {
  switch (kind) {
  case DownloadsHygiene::Kind::installedInstaller:
    return "shippingbox.fill";
  case DownloadsHygiene::Kind::extractedArchive:
    return "doc.zipper";
  case DownloadsHygiene::Kind::duplicateDownload:
    break;
  }
  return "doc.on.doc.fill";
}

std::string downloadsSentence(const DownloadsHygiene::Finding &finding, const TextContext &words) {
  // The reason is a file or app name from the disk: one line, never read as a placeholder.
  const std::string reason = singleLine(finding.reason);
  switch (finding.kind) {
  case DownloadsHygiene::Kind::installedInstaller:
    return words.format("%@ is already installed", {reason});
  case DownloadsHygiene::Kind::extractedArchive:
    return words.format("Already extracted to \u201C%@\u201D", {reason});
  case DownloadsHygiene::Kind::duplicateDownload:
    break;
  }
  return words.format("Same as \u201C%@\u201D", {reason});
}

// Keeps the findings' order. The range is tested before isRemoved() is asked: in a tree of 10
// nodes, 0 to 9 can pass, while -1 and 10 are dropped.
std::vector<DownloadsHygiene::Finding>
liveFindings(const std::vector<DownloadsHygiene::Finding> &findings, const ScanTree &tree) {
  std::vector<DownloadsHygiene::Finding> live;
  for (const DownloadsHygiene::Finding &finding : findings)
    if (finding.node >= 0 && finding.node < tree.count() && !tree.isRemoved(finding.node))
      live.push_back(finding);
  return live;
}

DownloadsScreen downloadsScreen(const std::vector<DownloadsHygiene::Finding> &findings,
                                const ScanTree *tree, const TextContext &words) {
  DownloadsScreen screen;
  screen.showsAddAll = !findings.empty();
  screen.empty = findings.empty();
  if (!tree)
    return screen;
  // One pass over the findings for each kind: allCases sets the order of the groups, the findings
  // the order of the rows.
  for (const DownloadsHygiene::Kind kind : DownloadsHygiene::allCases) {
    DownloadsGroup group;
    group.kind = kind;
    group.title = title(kind, words.languages);
    for (const DownloadsHygiene::Finding &finding : findings)
      if (finding.kind == kind)
        group.rows.push_back(
            {finding.node, singleLine(tree->name(finding.node)), downloadsSentence(finding, words),
             words.bytes(tree->size(finding.node)), std::string(downloadsSymbol(kind))});
    if (!group.rows.empty())
      screen.groups.push_back(std::move(group));
  }
  return screen;
}

DownloadsTexts downloadsTexts(const TextContext &words) {
  // The values fill the struct by position and are all strings, so a changed order would swap
  // texts without a compile error.
  return {words.text("Downloads Cleanup"),
          words.text("Files in Downloads that already did their job."),
          words.text("Add All"),
          words.text("Downloads look tidy"),
          words.text("No installer, extracted archive or double download found."),
          words.text("Reveal in Files"),
          words.text("Move to Trash")};
}

} // namespace baylark
