/*
 * Pins the English names that title() gives for storage categories, leftover kinds, artefact kinds
 * and downloads hygiene kinds. The first test walks one table of value and text pairs per
 * enumeration and asks for a language without a string table, so each answer has to be the English
 * fallback. The second checks that a regional English and an empty language list lead to the same
 * texts.
 */
#include <gtest/gtest.h>

#include "Kit/DisplayNames.h"

using namespace baylark;

namespace {

// A language the application has no string table for.
const std::vector<std::string> untranslated{"xx"};

} // namespace

TEST(DisplayNames, WithoutATranslationEveryNameIsItsEnglishText) {
  const std::pair<StorageCategory, const char *> categories[] = {
      {StorageCategory::apps, "Applications"},   {StorageCategory::developer, "Developer"},
      {StorageCategory::ai, "AI Models"},        {StorageCategory::media, "Photos & Media"},
      {StorageCategory::documents, "Documents"}, {StorageCategory::games, "Games & 3D"},
      {StorageCategory::system, "System"},       {StorageCategory::caches, "Caches & Leftovers"},
      {StorageCategory::other, "Other"},
  };
  // Checked at compile time: a category added to the enumeration stops the build until it has its
  // row here.
  static_assert(std::size(categories) == allStorageCategoryCases.size());
  for (const auto &[category, text] : categories)
    EXPECT_EQ(title(category, untranslated), text);

  using L = Leftover::Kind;
  // The length of this table is not tied to the enumeration, so a new leftover kind needs its row
  // added by hand.
  const std::pair<L, const char *> leftovers[] = {
      {L::applicationSupport, "App data"},
      {L::caches, "Caches"},
      {L::preferences, "Preferences"},
      {L::containers, "Container"},
      {L::groupContainers, "Shared container"},
      {L::savedState, "Saved window state"},
      {L::logs, "Logs"},
      {L::httpStorages, "Web storage"},
      {L::webKit, "WebKit data"},
      {L::cookies, "Cookies"},
      {L::launchAgents, "Launch agents"},
      {L::launchDaemons, "Launch daemons"},
      {L::crashReports, "Crash reports"},
      {L::other, "Other files"},
  };
  for (const auto &[kind, text] : leftovers)
    EXPECT_EQ(title(kind, untranslated), text);

  const std::pair<ArtefactKind, const char *> artefacts[] = {
      {ArtefactKind::nodeModules, "npm dependencies"},
      {ArtefactKind::rustTarget, "Rust build"},
      {ArtefactKind::pythonVenv, "Python environment"},
      {ArtefactKind::cocoaPods, "CocoaPods"},
      {ArtefactKind::flutterTool, "Flutter tooling"},
      {ArtefactKind::gradleCache, "Gradle cache"},
      {ArtefactKind::nextBuild, "Next.js build"},
      {ArtefactKind::unityLibrary, "Unity Library"},
      {ArtefactKind::other, "build files"},
  };
  static_assert(std::size(artefacts) == artefact_kind::allCases.size());
  for (const auto &[kind, text] : artefacts)
    EXPECT_EQ(title(kind, untranslated), text);

  using D = DownloadsHygiene::Kind;
  const std::pair<D, const char *> downloads[] = {
      {D::installedInstaller, "Installers of apps you already installed"},
      {D::extractedArchive, "Archives already extracted"},
      {D::duplicateDownload, "Downloaded twice"},
  };
  static_assert(std::size(downloads) == DownloadsHygiene::allCases.size());
  for (const auto &[kind, text] : downloads)
    EXPECT_EQ(title(kind, untranslated), text);
}

TEST(DisplayNames, EnglishNeedsNoTable) {
  // English comes first in its British form and French only second, so the French must not win.
  EXPECT_EQ(title(StorageCategory::media, {"en-GB", "fr"}), "Photos & Media");
  // An empty list, with no language preferred at all, also ends at the English text.
  EXPECT_EQ(title(Leftover::Kind::applicationSupport, {}), "App data");
}
