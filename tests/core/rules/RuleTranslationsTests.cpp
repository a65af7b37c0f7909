/*
 * Follows a translation from the user's languages to the text on display. Each preferred language
 * tag expands to candidate names, the first usable translation is picked from a map or a resource
 * folder, and its texts are folded into the catalog's own under its language. LocalizedText then
 * resolves one string from the combined values, using languages given by the caller or read from
 * the locale variables. Tests that need files write them to a temporary folder first, because the
 * bundled functions read from the folder they are handed.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "Rule.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace baylark;
using Strings = std::vector<std::string>;

namespace {

// Translates just the title of rule "a". The language equals the argument, which lets a test
// recognize the chosen map entry by its language.
RuleTranslations translation(const std::string &language) {
  return RuleTranslations{language, {{"a", {"Titel", std::nullopt, std::nullopt}}}};
}

// Contains only English and French texts, so a "de" value in the loaded catalog can have come only
// from a translation file.
const char *smallCatalog = R"({"version": 2, "rules": [
  {"id": "a", "title": {"en": "Caches", "fr": "Caches"}, "category": "caches", "safety": "safe",
   "match": {"type": "path", "path": "~/.cache"}, "action": {"type": "trash"}}]})";

} // namespace

// The tag as given comes first, then more general forms. Repeats are expected and harmless for a
// first-match search: "de-CH" gives itself twice and then "de". English and French never fall back
// to the bare language, and plain "en" has no candidates at all. For Chinese the script is derived
// from the region, so "zh-TW" also tries "zh-Hant-TW" and "zh-Hant".
TEST(RuleTranslations, CandidatesPerPreferredLanguage) {
  const std::vector<std::pair<std::string, Strings>> cases{
      {"de-CH", {"de-CH", "de-CH", "de"}},
      {"en-US", {"en-US", "en-US"}},
      {"fr-CA", {"fr-CA", "fr-CA"}},
      {"zh-TW", {"zh-TW", "zh-Hant-TW", "zh-Hant", "zh-TW", "zh"}},
      {"zh-Hant-HK", {"zh-Hant-HK", "zh-Hant", "zh"}},
      {"de", {"de", "de", "de"}},
      {"en", {}},
      {"pt-BR-x--y", {"pt-BR-x--y", "pt-BR", "pt"}},
      {"z", {"z", "z", "z"}},
  };
  for (const auto &[language, expected] : cases)
    EXPECT_EQ(RuleTranslations::candidates(language), expected) << language;
}

// Preferred languages are tried in order, and one without a translation is normally passed over,
// as "ja" is before "de". English or French ends the search instead: {"en-US", "de"} with only
// "de" available selects nothing, although an exact "en-US" entry would still be taken.
TEST(RuleTranslations, SelectionStopsAtEnglishOrFrench) {
  struct Case {
    Strings preferred;
    Strings available;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases{
      {{"de-CH", "en"}, {"de"}, "de"},
      {{"en-US", "de"}, {"de"}, std::nullopt},
      {{"en-US", "de"}, {"en-US", "de"}, "en-US"},
      {{"fr-CA"}, {"de"}, std::nullopt},
      {{"zh-TW"}, {"zh-Hant", "zh"}, "zh-Hant"},
      {{"zh-Hant-HK"}, {"zh"}, "zh"},
      {{"ja", "de"}, {"de"}, "de"},
      {{}, {"de"}, std::nullopt},
  };
  for (const auto &c : cases) {
    std::map<std::string, RuleTranslations> map;
    for (const auto &key : c.available)
      map[key] = translation(key);
    const auto chosen = RuleTranslations::select(c.preferred, map);
    EXPECT_EQ(chosen ? std::optional(chosen->language) : std::nullopt, c.chosen)
        << testing::PrintToString(c.preferred);
  }
}

TEST(RuleTranslations, BundledFilesAreReadAndBadOnesPassedOver) {
  bltest::TempDir resources;
  bltest::writeFile(resources / "rules-l10n/de-CH.json",
                    R"({"language": "de", "rules": {"a": {"title": "Zwischenspeicher"}}})");
  bltest::writeFile(resources / "rules-l10n/ja.json", R"({"language": "ja", "rules": )");
  bltest::writeFile(resources / "rules-l10n/it.json", R"({"rules": {}})");
  const auto swiss = RuleTranslations::bundled({"de-CH"}, resources.path());
  ASSERT_TRUE(swiss.has_value());
  // The language comes from the file's content, not its name: de-CH.json declares "de", and that
  // is the key its texts are later stored under.
  EXPECT_EQ(swiss->language, "de");
  EXPECT_FALSE(RuleTranslations::bundled({"ja"}, resources.path()).has_value());
  EXPECT_FALSE(RuleTranslations::bundled({"it"}, resources.path()).has_value());
  // Joined to the folder as it stands, this tag would lead back to the existing de-CH.json. The
  // empty result shows that such a tag selects no file.
  EXPECT_FALSE(RuleTranslations::bundled({"../rules-l10n/de-CH"}, resources.path()).has_value());
  // The ja.json file exists but is cut off in the middle, so it counts as absent and the search
  // goes on to the next preferred language.
  const auto fallback = RuleTranslations::bundled({"ja", "de-CH"}, resources.path());
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->rules.at("a").title, "Zwischenspeicher");
}

TEST(RuleCatalog, BundledFoldsTheChosenTranslation) {
  bltest::TempDir resources;
  bltest::writeFile(resources / "rules.json", smallCatalog);
  bltest::writeFile(resources / "rules-l10n/de.json",
                    R"({"language": "de", "rules": {"a": {"title": "Zwischenspeicher"}}})");
  // There is no file for "de-AT", so the more general candidate "de" supplies the translation.
  const auto german = RuleCatalog::bundled({"de-AT"}, resources.path());
  ASSERT_TRUE(german.hasValue()) << german.error().message();
  EXPECT_EQ(german->version, 2);
  EXPECT_EQ(german->rules[0].title.values.at("de"), "Zwischenspeicher");
  // "en-GB" ends the search before "de" is reached, so the title keeps only the languages of the
  // catalog itself.
  const auto english = RuleCatalog::bundled({"en-GB", "de"}, resources.path());
  ASSERT_TRUE(english.hasValue());
  EXPECT_EQ(english->rules[0].title.values.count("de"), 0u);
}

TEST(RuleCatalog, MissingOrMalformedCatalogIsAnError) {
  bltest::TempDir resources;
  // Relies on the temporary folder still being empty. The same call further down finds a file and
  // has to report a different kind of error.
  const auto missing = RuleCatalog::bundled({"en"}, resources.path());
  ASSERT_FALSE(missing.hasValue());
  EXPECT_EQ(missing.error().kind, CatalogError::Kind::fileNotFound);
  {
    // The inner block limits the lifetime of env to the loadBundled call, which returns a plain
    // optional and so gives no reason for the failure.
    bltest::ScopedEnv env("BAYLARK_RESOURCES", resources.path().c_str());
    EXPECT_FALSE(RuleCatalog::loadBundled({"en"}).has_value());
  }
  bltest::writeFile(resources / "rules.json", R"({"version": 1, "rules": [{"id": 1}]})");
  const auto malformed = RuleCatalog::bundled({"en"}, resources.path());
  ASSERT_FALSE(malformed.hasValue());
  EXPECT_EQ(malformed.error().kind, CatalogError::Kind::decodingFailed);
  EXPECT_NE(malformed.error().message().find("rules[0].id"), std::string::npos);
  const auto direct = RuleCatalog::load(resources / "nothing.json");
  ASSERT_FALSE(direct.hasValue());
  EXPECT_EQ(direct.error().kind, CatalogError::Kind::fileNotFound);
}

// Rule "a" gains a German explain although it had none, while its hint is dropped because its
// trash action has no hint to extend. Empty strings count as absent and leave the existing text
// alone, and the entry for the unknown id "zzz" adds no rule.
TEST(RuleCatalog, TranslatedFoldsTitleExplainAndHint) {
  auto catalog = decodeJSONText<RuleCatalog>(R"({"version": 1, "rules": [
    {"id": "a", "title": "A", "category": "c", "safety": "safe",
     "match": {"type": "path", "path": "~/a"}, "action": {"type": "trash"}},
    {"id": "b", "title": "B", "explain": "Bx", "category": "c", "safety": "safe",
     "match": {"type": "path", "path": "~/b"}, "action": {"type": "command", "id": "x", "hint": "Bh"}},
    {"id": "c", "title": "C", "category": "c", "safety": "safe",
     "match": {"type": "path", "path": "~/c"}, "action": {"type": "trash"}}]})")
                     .value();
  const RuleTranslations t{"de",
                           {{"a", {"", "Neu", "Verworfen"}},
                            {"b", {"Be", "", "Bhinweis"}},
                            {"zzz", {"Niemand", std::nullopt, std::nullopt}}}};
  const RuleCatalog folded = RuleCatalog::translated(catalog, t);
  ASSERT_EQ(folded.rules.size(), 3u);
  EXPECT_EQ(folded.rules[0].title, LocalizedText::english("A"));
  EXPECT_EQ(folded.rules[0].explain, (LocalizedText{{"de", "Neu"}}));
  EXPECT_FALSE(folded.rules[0].action.hint.has_value());
  EXPECT_EQ(folded.rules[1].title, LocalizedText({{"en", "B"}, {"de", "Be"}}));
  EXPECT_EQ(folded.rules[1].explain, LocalizedText::english("Bx"));
  EXPECT_EQ(folded.rules[1].action.hint, LocalizedText({{"en", "Bh"}, {"de", "Bhinweis"}}));
  // Rule "c" has no entry in the translation, so it must come through unchanged.
  EXPECT_EQ(encodeJSON(folded.rules[2]), encodeJSON(catalog.rules[2]));
  EXPECT_EQ(encodeJSON(RuleCatalog::translated(catalog, std::nullopt)), encodeJSON(catalog));
  EXPECT_TRUE(RuleCatalog::translated(RuleCatalog{}, t).rules.empty());
}

// Every preferred language is tried before English: {"ja", "fr-CA"} gives the French text even
// though an English one exists. Without a match English is used, then the first key in map order,
// so "de" wins over "fr", and an empty map gives an empty string. Underscores are accepted as
// separators, and "zh-CN" does not take a "zh-Hant" text.
TEST(LocalizedText, ResolveByPreferredLanguages) {
  struct Case {
    std::map<std::string, std::string> values;
    Strings preferred;
    std::string expected;
  };
  const std::vector<Case> cases{
      {{{"en", "E"}, {"de", "D"}}, {"de_AT"}, "D"},
      {{{"en", "E"}}, {"de_AT"}, "E"},
      {{{"en", "E"}, {"de-CH", "CH"}, {"de", "D"}}, {"de-CH"}, "CH"},
      {{{"zh-Hant", "T"}, {"en", "E"}}, {"zh-HK"}, "T"},
      {{{"zh-Hant-HK", "H"}, {"zh-Hant", "T"}}, {"zh-HK"}, "H"},
      {{{"zh-Hant", "T"}, {"en", "E"}}, {"zh-CN"}, "E"},
      {{{"zh-Hant", "T"}, {"en", "E"}}, {"zh-Hant-TW"}, "T"},
      {{{"fr", "F"}}, {}, "F"},
      {{{"fr", "F"}, {"de", "D"}}, {"ja"}, "D"},
      {{}, {"de"}, ""},
      {{{"en", "E"}, {"fr", "F"}}, {"ja", "fr-CA"}, "F"},
      {{{"en", "E"}}, {"--"}, "E"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LocalizedText(c.values).resolve(c.preferred), c.expected)
        << testing::PrintToString(c.preferred);
}

// LANGUAGE is a colon-separated list that comes first, followed by one locale from LC_ALL,
// LC_MESSAGES or LANG, in that order of precedence. Encoding and modifier are cut off, so
// "sr_RS.UTF-8@latin" becomes "sr-RS". "C" and "POSIX" add no language, yet an LC_ALL of "C" still
// hides a LANG of "de_DE".
TEST(LocalizedText, PreferredLanguagesFromLocaleVariables) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang;
    Strings expected;
  };
  const std::vector<Case> cases{
      {"de_CH:fr", nullptr, nullptr, "en_US.UTF-8", {"de-CH", "fr", "en-US"}},
      {nullptr, nullptr, "pt_BR.UTF-8", "en_US.UTF-8", {"pt-BR"}},
      {nullptr, "sr_RS.UTF-8@latin", "pt_BR", nullptr, {"sr-RS"}},
      {nullptr, "C", nullptr, "de_DE", {}},
      {"", nullptr, nullptr, "POSIX", {}},
      {"zh_CN:zh_TW:zh",
       nullptr,
       nullptr,
       "zh_SG.UTF-8",
       {"zh-Hans-CN", "zh-TW", "zh-Hans", "zh-Hans-SG"}},
  };
  for (const auto &c : cases) {
    // All four variables are taken over for each row, so that the locale of the machine running
    // the tests can't influence the result.
    bltest::ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lcAll),
        m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
    EXPECT_EQ(preferredLanguages(), c.expected);
  }
  bltest::ScopedEnv a("LANGUAGE", "de"), b("LC_ALL", nullptr), m("LC_MESSAGES", nullptr),
      l("LANG", nullptr);
  // localized() gets no list of languages, so the German text shows that it reads the environment;
  // otherwise English would be the fallback.
  EXPECT_EQ(LocalizedText({{"en", "E"}, {"de", "D"}}).localized(), "D");
}
