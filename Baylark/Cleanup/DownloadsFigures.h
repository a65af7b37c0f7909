#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "DownloadsHygiene.h"
#include "Kit/Palette.h"
#include "Kit/Wording.h"
#include "ScanTree.h"

// Every rule of the Downloads Cleanup screen as plain values: which findings it shows, in which
// groups and order, and each row's texts. The screen's presenter feeds it the model's values.
namespace baylark {

// The screen's own colour: its badge, the "Add All" tint and every row symbol.
inline constexpr Rgb downloadsTint = Palette::green;

// The kind's row symbol.
std::string_view downloadsSymbol(DownloadsHygiene::Kind kind);
// Why the file is no longer needed, around the finding's reason ("Same as “disk.iso”").
std::string downloadsSentence(const DownloadsHygiene::Finding &finding, const TextContext &words);

// The findings a screen may act on: those whose node is a node of `tree` that is still there.
// Findings made for another tree are not handed in (the presenter drops them whole).
std::vector<DownloadsHygiene::Finding>
liveFindings(const std::vector<DownloadsHygiene::Finding> &findings, const ScanTree &tree);

struct DownloadsRow {
  int node = 0;
  std::string name; // one line; the view cuts it in the middle
  std::string sentence;
  std::string size;
  std::string symbol;
  bool operator==(const DownloadsRow &) const = default;
};

struct DownloadsGroup {
  DownloadsHygiene::Kind kind = DownloadsHygiene::Kind::installedInstaller;
  std::string title;
  std::vector<DownloadsRow> rows; // in the findings' order
  bool operator==(const DownloadsGroup &) const = default;
};

struct DownloadsScreen {
  bool showsAddAll = false;           // any finding at all
  bool empty = true;                  // the "Downloads look tidy" view
  std::vector<DownloadsGroup> groups; // kinds with a finding, in kind order; none without a tree
  bool operator==(const DownloadsScreen &) const = default;
};

// `findings` are the model's, already checked against the tree; `tree` null when the model has
// none (the header shows, no group does).
DownloadsScreen downloadsScreen(const std::vector<DownloadsHygiene::Finding> &findings,
                                const ScanTree *tree, const TextContext &words);

// The screen's fixed texts.
struct DownloadsTexts {
  std::string title;
  std::string subtitle;
  std::string addAll;
  std::string emptyTitle;
  std::string emptyDetail;
  std::string reveal;
  std::string trash;
};
DownloadsTexts downloadsTexts(const TextContext &words);

} // namespace baylark
