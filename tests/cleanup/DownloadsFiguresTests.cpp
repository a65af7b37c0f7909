/*
 * Checks the functions that turn cleanup findings into what a screen draws: downloadsSentence and
 * downloadsSymbol for one finding, downloadsScreen for a list, and liveFindings as the filter on
 * node indices. The fixture builds a four-file tree in memory, and at() turns a file name into the
 * node index a finding carries. Tests pass hand-made findings, with that tree or one of their own,
 * and compare the returned values, so no model or view takes part.
 */
#include <gtest/gtest.h>

#include "DownloadsFigures.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using Kind = DownloadsHygiene::Kind;

// The Downloads Cleanup screen's rules over small trees: groups, rows, sentences, and which
// findings a screen may show at all.
namespace {

const TextContext words;

class DownloadsFigures : public ::testing::Test {
protected:
  // gtest makes a new fixture for each test, so removing a node in one leaves the tree of the next
  // one whole.
  std::shared_ptr<ScanTree> tree =
      buildTree("/home/bob/Downloads", {file("setup.deb", 4'000'000), file("photos.zip", 3'000),
                                        file("disk (1).iso", 2'000'000), file("notes.zip", 10)});
  // The name must be one of the four above, as the result of find is dereferenced unchecked.
  int at(const std::string &name) const { return *tree->find("/home/bob/Downloads/" + name); }
};

} // namespace

TEST_F(DownloadsFigures, SentencesQuoteTheReasonWithCurlyMarks) {
  const struct {
    Kind kind;
    const char *reason;
    const char *sentence;
  } cases[] = {
      {Kind::installedInstaller, "Frobnicator", "Frobnicator is already installed"},
      {Kind::extractedArchive, "photos", "Already extracted to \u201Cphotos\u201D"},
      {Kind::duplicateDownload, "disk.iso", "Same as \u201Cdisk.iso\u201D"},
      // A name from the disk stays one line and is never read as a placeholder.
      {Kind::duplicateDownload, "a\nb %@", "Same as \u201Ca?b %@\u201D"},
  };
  // Node 0 is a filler: the sentence is made without a tree, from the kind and the reason alone.
  for (const auto &c : cases)
    EXPECT_EQ(downloadsSentence({0, c.kind, c.reason}, words), c.sentence) << c.reason;
  EXPECT_EQ(downloadsSymbol(Kind::installedInstaller), "shippingbox.fill");
  EXPECT_EQ(downloadsSymbol(Kind::extractedArchive), "doc.zipper");
  EXPECT_EQ(downloadsSymbol(Kind::duplicateDownload), "doc.on.doc.fill");
}

TEST_F(DownloadsFigures, GroupsFollowTheKindOrderAndRowsTheFindingsOrder) {
  // The kinds first appear here in the reverse of the expected group order. Within the archives,
  // notes.zip (10 bytes) precedes photos.zip (3,000 bytes), so a sort by largest size would fail.
  const std::vector<DownloadsHygiene::Finding> findings = {
      {at("disk (1).iso"), Kind::duplicateDownload, "disk.iso"},
      {at("notes.zip"), Kind::extractedArchive, "notes"},
      {at("setup.deb"), Kind::installedInstaller, "Setup"},
      {at("photos.zip"), Kind::extractedArchive, "photos"},
  };
  const DownloadsScreen screen = downloadsScreen(findings, tree.get(), words);
  EXPECT_TRUE(screen.showsAddAll);
  EXPECT_FALSE(screen.empty);
  ASSERT_EQ(screen.groups.size(), 3u);
  EXPECT_EQ(screen.groups[0].title, "Installers of apps you already installed");
  EXPECT_EQ(screen.groups[1].title, "Archives already extracted");
  EXPECT_EQ(screen.groups[2].title, "Downloaded twice");
  ASSERT_EQ(screen.groups[1].rows.size(), 2u);
  EXPECT_EQ(screen.groups[1].rows[0],
            (DownloadsRow{at("notes.zip"), "notes.zip", "Already extracted to \u201Cnotes\u201D",
                          words.bytes(10), "doc.zipper"}));
  EXPECT_EQ(screen.groups[1].rows[1].name, "photos.zip");
  // The finding gives no size, so this one has to come from the tree node.
  EXPECT_EQ(screen.groups[0].rows[0].size, words.bytes(4'000'000));
}

TEST_F(DownloadsFigures, WhatTheScreenShowsByFindingsAndTree) {
  const std::vector<DownloadsHygiene::Finding> one = {
      {at("photos.zip"), Kind::extractedArchive, "photos"}};
  // The findings alone decide showsAddAll and empty, while groups need the tree too: one finding
  // with a null tree gives true, false and 0 groups.
  const struct {
    const char *name;
    std::vector<DownloadsHygiene::Finding> findings;
    const ScanTree *tree;
    bool addAll, empty;
    size_t groups;
  } cases[] = {
      {"nothing found", {}, tree.get(), false, true, 0},
      {"one kind gives one card", one, tree.get(), true, false, 1},
      {"no tree gives the header only", one, nullptr, true, false, 0},
  };
  for (const auto &c : cases) {
    const DownloadsScreen screen = downloadsScreen(c.findings, c.tree, words);
    EXPECT_EQ(screen.showsAddAll, c.addAll) << c.name;
    EXPECT_EQ(screen.empty, c.empty) << c.name;
    EXPECT_EQ(screen.groups.size(), c.groups) << c.name;
  }
}

TEST_F(DownloadsFigures, FindingsOfIndicesNoLongerInTheTreeAreDropped) {
  // at() is called for this file again below, so a removed node must still be found by its path,
  // and the filter has to drop it.
  tree->remove(at("notes.zip"));
  const std::vector<DownloadsHygiene::Finding> findings = {
      {at("photos.zip"), Kind::extractedArchive, "photos"},
      {at("notes.zip"), Kind::extractedArchive, "notes"}, // removed
      {tree->count(), Kind::duplicateDownload, "x"},      // past the end
      {-1, Kind::duplicateDownload, "y"},
  };
  const auto live = liveFindings(findings, *tree);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].node, at("photos.zip"));
}

TEST_F(DownloadsFigures, ALongNameKeepsBothEnds) {
  // 310 characters: 300 and the 10 of the ending, which has to survive whole.
  const std::string name = std::string(300, 'a') + "-final.iso";
  auto longTree = buildTree("/d", {file(name, 1)});
  const DownloadsScreen screen = downloadsScreen(
      {{*longTree->find("/d/" + name), Kind::duplicateDownload, "x"}}, longTree.get(), words);
  const std::string &shown = screen.groups.at(0).rows.at(0).name;
  EXPECT_TRUE(shown.starts_with("aaaa")) << shown;
  EXPECT_TRUE(shown.ends_with("-final.iso")) << shown;
  EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
}
