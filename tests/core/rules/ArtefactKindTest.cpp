/*
 * Pins how a rule id and a folder name together choose an ArtefactKind, and how kinds turn into
 * raw texts, back again, and into labels. The raw-value test walks allCases, so a kind missing
 * from that list would escape the round trip.
 */
#include <gtest/gtest.h>

#include "ArtefactKind.h"

using namespace baylark;
namespace ak = baylark::artefact_kind;

TEST(ArtefactKind, ClassifyTable) {
  struct Case {
    const char *ruleId;
    const char *folder;
    std::optional<ArtefactKind> expected;
  };
  // A known folder name settles the kind under unrelated ids too, but Library is unityLibrary only
  // for the unity id. What remains becomes other if the id starts with project. in lower case, and
  // has no kind otherwise.
  const std::vector<Case> cases = {
      {"node.modules", "node_modules", ArtefactKind::nodeModules},
      {"misc.anything", "node_modules", ArtefactKind::nodeModules}, // name decides first
      {"project.rust", "target", ArtefactKind::rustTarget},
      {"misc.x", "target", ArtefactKind::rustTarget},
      {"python.venv", ".venv", ArtefactKind::pythonVenv},
      {"python.venv", "venv", ArtefactKind::pythonVenv},
      {"cocoapods", "Pods", ArtefactKind::cocoaPods},
      {"flutter", ".dart_tool", ArtefactKind::flutterTool},
      {"gradle", ".gradle", ArtefactKind::gradleCache},
      {"next", ".next", ArtefactKind::nextBuild},
      {"unity.library", "Library", ArtefactKind::unityLibrary},
      {"project.library", "Library", ArtefactKind::other},
      {"misc.library", "Library", std::nullopt},
      {"project.build", "build", ArtefactKind::other},
      {"misc.build", "build", std::nullopt},
      {"misc.x", "Node_Modules", std::nullopt}, // case-sensitive
      {"project.x", "Node_Modules", ArtefactKind::other},
      {"unity.x", "build", std::nullopt},
      {"Project.x", "build", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ak::classify(c.ruleId, c.folder), c.expected) << c.ruleId << " " << c.folder;
}

TEST(ArtefactKind, RawValuesRoundTripAndRejectOtherTexts) {
  ASSERT_EQ(ak::allCases.size(), 9u);
  EXPECT_EQ(ak::allCases.front(), ArtefactKind::nodeModules);
  EXPECT_EQ(ak::allCases.back(), ArtefactKind::other);
  for (ArtefactKind kind : ak::allCases)
    EXPECT_EQ(ak::fromRawValue(ak::rawValue(kind)), kind);
  // Matching is exact: letter case, an underscore or a trailing space is enough to be rejected.
  for (const char *text : {"NodeModules", "node_modules", "", "other ", "OTHER"})
    EXPECT_FALSE(ak::fromRawValue(text)) << text;
}

TEST(ArtefactKind, LabelsInEnglishAndFrench) {
  EXPECT_EQ(ak::label(ArtefactKind::nodeModules),
            (LocalizedText{{"en", "npm dependencies"}, {"fr", "dépendances npm"}}));
  EXPECT_EQ(ak::label(ArtefactKind::unityLibrary).resolve({"en"}), "Unity Library");
  // A regional tag such as fr-CA uses the French text, while a language without a label, such as
  // de, gets the English one.
  EXPECT_EQ(ak::label(ArtefactKind::other).resolve({"fr-CA"}), "fichiers de build");
  EXPECT_EQ(ak::label(ArtefactKind::rustTarget).resolve({"de"}), "Rust build");
}
