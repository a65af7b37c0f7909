/*
 * Checks how rule catalogs, localized texts and translation files are decoded from JSON and
 * encoded back. One full catalog text and two JSON builders feed many of the tests: well-formed
 * input is decoded, encoded and decoded again, while faulty input is mostly made by altering one
 * valid rule and must yield an error of the right kind at the right place. A decode result holds
 * either a value or a DecodingError, so hasValue() is checked before error() is read. The tests
 * share only constant text and helper functions and don't depend on each other's order.
 */
#include <gtest/gtest.h>

#include "Rule.h"

using namespace baylark;
using nlohmann::json;

namespace {

// A catalog using every alternative and every optional member.
const char *fullCatalog = R"({
  "version": 7,
  "updated": "2026-12-01",
  "rules": [
    {"id": "npm.cache", "title": "npm cache", "explain": {"en": "Downloaded packages.", "fr": "Paquets."},
     "category": "dev.node", "safety": "safe", "regenerates": true,
     "match": {"type": "path", "path": "~/.npm/_cacache"},
     "action": {"type": "command", "id": "npm.cacheClean", "hint": "Runs npm."}},
    {"id": "user.logs", "title": {"en": "Logs", "fr": "Journaux"}, "category": "caches.logs",
     "safety": "review", "minAgeDays": 30, "keepNewest": 2,
     "match": {"type": "children", "path": "~/.local/state/x", "namePattern": "*.log"},
     "action": {"type": "trash"}},
    {"id": "project.node_modules", "title": "node_modules", "category": "dev.node", "safety": "review",
     "match": {"type": "anywhere", "dirName": "node_modules", "siblingMarkers": ["package.json"],
               "roots": ["~", "/srv"], "excludeUnder": [], "excludeIfSibling": [".keep"]},
     "action": {"type": "app"}},
    {"id": "ai.models", "title": "Models", "category": "ai", "safety": "keep",
     "match": {"type": "files", "extensions": ["GGUF", "SafeTensors"], "minBytes": 1048576,
               "roots": ["~/models"], "excludeUnder": ["~/models/keep"]},
     "action": {"type": "offload"}},
    {"id": "other.none", "title": "Nothing", "category": "other", "safety": "keep",
     "match": {"type": "anywhere", "dirName": "x"}, "action": {"type": "none"}}
  ]
})";

// A failed decode is recorded as a non-fatal failure and an empty catalog comes back, because
// gtest's ASSERT macros can't be used in a function that returns a value. A caller that indexes
// into rules has to assert the size first, or a failed decode turns into an out-of-range access.
RuleCatalog decodeCatalog(const std::string &text) {
  auto decoded = decodeJSONText<RuleCatalog>(text);
  EXPECT_TRUE(decoded.hasValue()) << (decoded ? "" : decoded.error().message());
  return decoded ? decoded.value() : RuleCatalog{};
}

// Applies a JSON merge patch to a valid base rule: nested objects merge member by member, other
// values replace the old one, and null deletes the member. So {"match": {"type": "children"}}
// changes the type but keeps the path "~/x", and {"id": nullptr} gives a rule without an id, not a
// rule whose id is null.
json ruleWith(const json &patch) {
  json rule = {{"id", "r"},
               {"title", "T"},
               {"category", "caches"},
               {"safety", "safe"},
               {"match", {{"type", "path"}, {"path", "~/x"}}},
               {"action", {{"type", "trash"}}}};
  rule.merge_patch(patch);
  return rule;
}

// The explicit json::array keeps the single rule an element of a list, since a one-element brace
// list could also be taken as a copy of the rule. The rule sits at index 0, which is why expected
// error places for these catalogs begin with rules[0].
std::string catalogWith(const json &rule) {
  return json{{"version", 1}, {"rules", json::array({rule})}}.dump();
}

} // namespace

// Equal encodings alone would also pass if the decoder and the encoder both dropped the same
// member. The checks by field on the second decode catch that for the members they name.
TEST(RuleCodec, CatalogRoundTripKeepsEveryField) {
  const RuleCatalog catalog = decodeCatalog(fullCatalog);
  // Stops the test when decodeCatalog has returned its empty catalog, before any rule is looked up
  // by index.
  ASSERT_EQ(catalog.rules.size(), 5u);
  const auto encoded = encodeJSON(catalog);
  const RuleCatalog again = decodeCatalog(encoded.dump());
  EXPECT_EQ(encodeJSON(again), encoded);

  const Rule &npm = again.rules[0];
  EXPECT_EQ(again.version, 7);
  EXPECT_EQ(again.updated, "2026-12-01");
  EXPECT_EQ(npm.title, LocalizedText::english("npm cache"));
  EXPECT_EQ(npm.regenerates, true);
  EXPECT_EQ(npm.action.type, Rule::Action::Kind::command);
  EXPECT_EQ(npm.action.id, "npm.cacheClean");
  EXPECT_EQ(npm.action.hint, LocalizedText::english("Runs npm."));
  const Rule &logs = again.rules[1];
  EXPECT_EQ(logs.minAgeDays, 30);
  EXPECT_EQ(logs.keepNewest, 2);
  ASSERT_NE(logs.match.asChildren(), nullptr);
  EXPECT_EQ(logs.match.asChildren()->namePattern, "*.log");
  const auto *anywhere = again.rules[2].match.asAnywhere();
  ASSERT_NE(anywhere, nullptr);
  EXPECT_EQ(anywhere->roots, (std::vector<std::string>{"~", "/srv"}));
  // An empty list in the input stays a present but empty value through the round trip. It must not
  // collapse into the absent state, which the encoder leaves out altogether.
  EXPECT_EQ(anywhere->excludeUnder, std::vector<std::string>{});
  EXPECT_EQ(anywhere->excludeIfSibling, std::vector<std::string>{".keep"});
  const auto *files = again.rules[3].match.asFiles();
  ASSERT_NE(files, nullptr);
  // Extensions are folded to lower case while decoding, so "GGUF" and "SafeTensors" from the input
  // never reappear in their old spelling. Anything that compares against this list has to use
  // lower case too.
  EXPECT_EQ(files->extensions, (std::vector<std::string>{"gguf", "safetensors"}));
  EXPECT_EQ(files->minBytes, 1048576u);
  EXPECT_EQ(again.rules[3].safety, Safety::keep);
  EXPECT_EQ(again.rules[4].action.type, Rule::Action::Kind::none);
}

// The encoder doesn't reproduce its input literally. A title given as a string is written as an
// object under "en", and defaulted lists are written out, while optional members without a value
// are omitted.
TEST(RuleCodec, EncodingWritesTextsAsObjectsDefaultsAndTypeFirst) {
  const RuleCatalog catalog = decodeCatalog(fullCatalog);
  const auto encoded = encodeJSON(catalog);
  EXPECT_EQ(encoded["rules"][0]["title"], json::parse(R"({"en": "npm cache"})"));
  // Rule 4 gives only a dirName for its match, so every other member found here was filled in by
  // decoding.
  const auto &match = encoded["rules"][4]["match"];
  // This holds only if the encoded object keeps insertion order: with sorted keys, "dirName" would
  // come before "type".
  EXPECT_EQ(match.begin().key(), "type");
  EXPECT_EQ(match["roots"], json::array({"~"}));
  EXPECT_EQ(match["siblingMarkers"], json::array());
  EXPECT_EQ(match["excludeIfSibling"], json::array());
  EXPECT_FALSE(match.contains("excludeUnder"));
  EXPECT_FALSE(encoded["rules"][4].contains("explain"));
  EXPECT_FALSE(encoded["rules"][4].contains("minAgeDays"));
  // Built directly instead of decoded, this shows that the encoder itself writes a minBytes of 0
  // and skips an absent excludeUnder, whatever the decoder does.
  const auto files = encodeJSON(Rule::FilesSpec{{"log"}, 0, {"~"}, std::nullopt});
  EXPECT_EQ(files["minBytes"], 0);
  EXPECT_FALSE(files.contains("excludeUnder"));
}

// Unknown members such as "future", "tags" and "extra" are skipped at the level of the catalog,
// the rule and the action, so a catalog with additional members still loads.
TEST(RuleCodec, DecodingDefaultsAndIgnoredMembers) {
  const auto catalog = decodeCatalog(R"({"version": 1, "future": [1, 2], "rules": [
    {"id": "a", "title": "A", "category": "c", "safety": "safe", "tags": ["x"],
     "match": {"type": "anywhere", "dirName": "build"}, "action": {"type": "trash", "extra": 1}},
    {"id": "b", "title": "B", "category": "c", "safety": "safe",
     "match": {"type": "files", "extensions": ["LOG", "Tmp"]}, "action": {"type": "trash"}},
    {"id": "c", "title": "C", "category": "c", "safety": "safe",
     "match": {"type": "children", "path": "~/x"}, "action": {"type": "trash"}},
    {"id": "d", "title": "D", "category": "c", "safety": "safe",
     "match": {"type": "path", "path": "~/y", "namePattern": "*.z"}, "action": {"type": "trash"}}
  ]})");
  ASSERT_EQ(catalog.rules.size(), 4u);
  EXPECT_FALSE(catalog.updated.has_value());
  const auto *a = catalog.rules[0].match.asAnywhere();
  ASSERT_NE(a, nullptr);
  // With only dirName given, roots falls back to the home folder and both sibling lists are empty.
  // excludeUnder is the exception: it stays nullopt, which lets later code tell "not specified"
  // from "exclude nothing".
  EXPECT_EQ(*a, (Rule::AnywhereSpec{"build", {}, {"~"}, std::nullopt, {}}));
  const auto *b = catalog.rules[1].match.asFiles();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*b, (Rule::FilesSpec{{"log", "tmp"}, 0, {"~"}, std::nullopt}));
  ASSERT_NE(catalog.rules[2].match.asChildren(), nullptr);
  EXPECT_FALSE(catalog.rules[2].match.asChildren()->namePattern.has_value());
  // Rule d carries a namePattern, which belongs to the children alternative. The type member alone
  // picks the alternative, and the surplus member is ignored instead of turning the match into
  // another kind.
  ASSERT_NE(catalog.rules[3].match.asPath(), nullptr);
  EXPECT_EQ(catalog.rules[3].match.asPath()->path, "~/y");
  EXPECT_FALSE(catalog.rules[0].explain.has_value());
  EXPECT_FALSE(catalog.rules[0].regenerates.has_value());

  EXPECT_TRUE(decodeCatalog(R"({"version": 3, "rules": []})").rules.empty());
  // A number written with a fraction part is accepted for an integer field when the value is
  // whole: 3.0 becomes 3, whereas the error table below expects 1.5 to be refused.
  EXPECT_EQ(decodeCatalog(R"({"version": 3.0, "rules": []})").version, 3);
}

// Each row holds one faulty document. Kind, place and description are checked separately, so a
// wrong path can't hide behind a correct kind.
TEST(RuleCodec, EveryDecodingErrorNamesKindAndPlace) {
  using K = DecodingError::Kind;
  // An empty where stands for an error at the top of the document, which has no path to report.
  // Otherwise it is the path as the message prints it, with members joined by dots and list
  // positions in brackets, such as rules[0].match.roots[1].
  struct Case {
    std::string name;
    std::string text;
    K kind;
    std::string where;
    std::string description; // a part of it
  };
  // The kinds follow a pattern: keyNotFound for an absent member, valueNotFound for a null one,
  // typeMismatch for the wrong JSON type, and dataCorrupted for the right type with an unusable
  // value. So the version "1" is a typeMismatch, while 1.5 and 9223372036854775808, one more than
  // a signed 64-bit integer can hold, are dataCorrupted.
  const std::vector<Case> cases{
      {"not json", "{\"version\": ", K::dataCorrupted, "", "not valid JSON"},
      {"catalog not an object", "[]", K::typeMismatch, "", "found an array"},
      {"version missing", R"({"rules": []})", K::keyNotFound, "version", "\"version\""},
      {"version string", R"({"version": "1", "rules": []})", K::typeMismatch, "version",
       "a string"},
      {"version fractional", R"({"version": 1.5, "rules": []})", K::dataCorrupted, "version",
       "1.5"},
      {"version null", R"({"version": null, "rules": []})", K::valueNotFound, "version", "null"},
      {"version too large", R"({"version": 9223372036854775808, "rules": []})", K::dataCorrupted,
       "version", "Int64"},
      {"rules missing", R"({"version": 1})", K::keyNotFound, "rules", "\"rules\""},
      {"rules an object", R"({"version": 1, "rules": {}})", K::typeMismatch, "rules", "dictionary"},
      {"updated a number", R"({"version": 1, "updated": 5, "rules": []})", K::typeMismatch,
       "updated", "String"},
      {"id missing", catalogWith(ruleWith({{"id", nullptr}})), K::keyNotFound, "rules[0].id",
       "\"id\""},
      {"category null", catalogWith([] {
         // The null is assigned after ruleWith returns, because in a merge patch it would delete
         // the member and test keyNotFound instead of valueNotFound.
         auto r = ruleWith(json::object());
         r["category"] = nullptr;
         return r;
       }()),
       K::valueNotFound, "rules[0].category", "null"},
      {"title a number", catalogWith(ruleWith({{"title", 4}})), K::typeMismatch, "rules[0].title",
       "Dictionary<String, String>"},
      {"title member a number", catalogWith(ruleWith({{"title", {{"en", 4}}}})), K::typeMismatch,
       "rules[0].title.en", "a number"},
      {"explain an array", catalogWith(ruleWith({{"explain", json::array()}})), K::typeMismatch,
       "rules[0].explain", "an array"},
      {"safety unknown", catalogWith(ruleWith({{"safety", "unsure"}})), K::dataCorrupted,
       "rules[0].safety", "unsure"},
      {"safety not a string", catalogWith(ruleWith({{"safety", 1}})), K::typeMismatch,
       "rules[0].safety", "a number"},
      {"regenerates a string", catalogWith(ruleWith({{"regenerates", "yes"}})), K::typeMismatch,
       "rules[0].regenerates", "Bool"},
      {"minAgeDays a string", catalogWith(ruleWith({{"minAgeDays", "3"}})), K::typeMismatch,
       "rules[0].minAgeDays", "Int64"},
      {"keepNewest fractional", catalogWith(ruleWith({{"keepNewest", 0.5}})), K::dataCorrupted,
       "rules[0].keepNewest", "Int64"},
      {"match missing", catalogWith(ruleWith({{"match", nullptr}})), K::keyNotFound,
       "rules[0].match", "\"match\""},
      {"match type missing", catalogWith(ruleWith({{"match", {{"type", nullptr}}}})),
       K::keyNotFound, "rules[0].match.type", "\"type\""},
      {"match type in other case", catalogWith(ruleWith({{"match", {{"type", "Anywhere"}}}})),
       K::dataCorrupted, "rules[0].match.type", "Unknown match type Anywhere"},
      {"path missing", catalogWith(ruleWith({{"match", {{"path", nullptr}}}})), K::keyNotFound,
       "rules[0].match.path", "\"path\""},
      {"children path a number",
       catalogWith(ruleWith({{"match", {{"type", "children"}, {"path", 1}}}})), K::typeMismatch,
       "rules[0].match.path", "String"},
      {"namePattern a number",
       catalogWith(ruleWith({{"match", {{"type", "children"}, {"namePattern", 1}}}})),
       K::typeMismatch, "rules[0].match.namePattern", "String"},
      {"dirName missing", catalogWith(ruleWith({{"match", {{"type", "anywhere"}}}})),
       K::keyNotFound, "rules[0].match.dirName", "\"dirName\""},
      {"root not a string",
       catalogWith(
           ruleWith({{"match", {{"type", "anywhere"}, {"dirName", "b"}, {"roots", {"~", 2}}}}})),
       K::typeMismatch, "rules[0].match.roots[1]", "a number"},
      {"markers not an array",
       catalogWith(ruleWith(
           {{"match", {{"type", "anywhere"}, {"dirName", "b"}, {"siblingMarkers", "x"}}}})),
       K::typeMismatch, "rules[0].match.siblingMarkers", "a string"},
      {"extensions missing", catalogWith(ruleWith({{"match", {{"type", "files"}}}})),
       K::keyNotFound, "rules[0].match.extensions", "\"extensions\""},
      {"minBytes negative",
       catalogWith(
           ruleWith({{"match", {{"type", "files"}, {"extensions", {"a"}}, {"minBytes", -1}}}})),
       K::dataCorrupted, "rules[0].match.minBytes", "UInt64"},
      {"action type unknown", catalogWith(ruleWith({{"action", {{"type", "delete"}}}})),
       K::dataCorrupted, "rules[0].action.type", "delete"},
      {"action id a number", catalogWith(ruleWith({{"action", {{"id", 3}}}})), K::typeMismatch,
       "rules[0].action.id", "String"},
      {"action hint a bool", catalogWith(ruleWith({{"action", {{"hint", true}}}})), K::typeMismatch,
       "rules[0].action.hint", "a boolean"},
  };
  for (const auto &c : cases) {
    // Puts the row's name into every failure message below, since all rows share the same
    // assertions.
    SCOPED_TRACE(c.name);
    const auto decoded = decodeJSONText<RuleCatalog>(c.text);
    // Reading error() needs a failed decode, so this check is fatal. It leaves the whole test, and
    // the rows after a document that wrongly decodes are not run.
    ASSERT_FALSE(decoded.hasValue());
    const DecodingError &e = decoded.error();
    EXPECT_EQ(e.kind, c.kind) << e.message();
    EXPECT_NE(e.description.find(c.description), std::string::npos) << e.description;
    // The place is added to the message only when there is a path: a missing id reads "(at
    // rules[0].id)", while for broken JSON the message equals the bare description.
    if (c.where.empty())
      EXPECT_EQ(e.message(), e.description);
    else
      EXPECT_NE(e.message().find("(at " + c.where + ")"), std::string::npos) << e.message();
  }
}

// Here the whole description is compared, not just a part, so the value has to appear at the end
// in its original case. Decoding starts at the match itself, which leaves "type" as the only step
// in the path.
TEST(RuleCodec, UnknownMatchTypeDescriptionEndsWithTheValue) {
  const auto decoded = decodeJSON<Rule::Match>(json{{"type", "ANYWHERE"}});
  ASSERT_FALSE(decoded.hasValue());
  EXPECT_EQ(decoded.error().description, "Unknown match type ANYWHERE");
  EXPECT_EQ(decoded.error().codingPath, std::vector<std::string>{"type"});
}

// No partial catalog is returned: four good rules don't make up for the one at index 3. The index
// in the message leads to the rule that has to be corrected.
TEST(RuleCodec, OneBadRuleFailsTheWholeCatalog) {
  json catalog = json::parse(fullCatalog);
  catalog["rules"][3]["safety"] = "maybe";
  const auto decoded = decodeJSON<RuleCatalog>(catalog);
  ASSERT_FALSE(decoded.hasValue());
  EXPECT_NE(decoded.error().message().find("rules[3].safety"), std::string::npos);
}

TEST(RuleCodec, LocalizedTextFromStringOrObject) {
  const auto plain = decodeJSON<LocalizedText>(json("Hello"));
  ASSERT_TRUE(plain.hasValue());
  // A bare string counts as English, so it becomes the same value as an object with the single key
  // "en".
  EXPECT_EQ(plain->values, (std::map<std::string, std::string>{{"en", "Hello"}}));
  EXPECT_EQ(encodeJSON(*plain), json::parse(R"({"en": "Hello"})"));
  const auto both = decodeJSON<LocalizedText>(json{{"en", "Hi"}, {"fr", "Salut"}});
  ASSERT_TRUE(both.hasValue());
  EXPECT_EQ(both->values.size(), 2u);
  EXPECT_FALSE(decodeJSON<LocalizedText>(json(4)).hasValue());
  // An object without any language is valid and gives a text with no values, so code that uses a
  // LocalizedText has to cope with an empty map.
  EXPECT_TRUE(decodeJSON<LocalizedText>(json::object()).hasValue());
}

// Equal values must have equal hashes, or unordered containers would lose entries. Different
// values are compared only with !=, because their hashes may collide.
TEST(RuleCodec, EqualityAndHashingCoverWholeValues) {
  const LocalizedText a({{"en", "A"}, {"fr", "B"}});
  // The languages are listed in the opposite order on purpose: the map sorts its keys, so the
  // order of insertion affects neither equality nor hash.
  LocalizedText b({{"fr", "B"}, {"en", "A"}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<LocalizedText>{}(a), std::hash<LocalizedText>{}(b));
  b.values["de"] = "C";
  EXPECT_NE(a, b);
  const Rule::Action x{Rule::Action::Kind::command, "npm.cacheClean", std::nullopt};
  Rule::Action y = x;
  EXPECT_EQ(std::hash<Rule::Action>{}(x), std::hash<Rule::Action>{}(y));
  y.id = "go.cleanCache";
  EXPECT_NE(x, y);
  Rule::AnywhereSpec s{"build", {}, {"~"}, std::nullopt, {}};
  Rule::AnywhereSpec t = s;
  // nullopt and an empty list are different values, so equality has to compare whether the
  // optional is set as well as its content.
  t.excludeUnder = std::vector<std::string>{};
  EXPECT_NE(s, t);
}

TEST(RuleCodec, EnumerationRawValuesAndBadges) {
  EXPECT_EQ(allSafetyCases.size(), 3u);
  const std::vector<std::pair<Safety, std::string>> badges{
      {Safety::safe, "\U0001F7E2"}, {Safety::review, "\U0001F7E1"}, {Safety::keep, "\U0001F534"}};
  for (const auto &[s, badge] : badges) {
    EXPECT_EQ(emoji(s), badge);
    // The raw value is the spelling used in the JSON, so it has to lead back to the same
    // enumerator. The lookup is case-sensitive, as the refusal of "Safe" shows.
    EXPECT_EQ(safetyFromRawValue(rawValue(s)), s);
    EXPECT_EQ(decodeJSON<Safety>(encodeJSON(s)).value(), s);
  }
  EXPECT_FALSE(safetyFromRawValue("Safe").has_value());
  const std::vector<std::string> kinds{"trash", "command", "app", "none", "offload"};
  // allActionKindCases is read by position, so it has to keep the order of kinds and hold at least
  // that many entries. Reordering the enumeration's case list breaks this test even if the raw
  // values stay the same.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(rawValue(allActionKindCases[i]), kinds[i]);
    EXPECT_EQ(actionKindFromRawValue(kinds[i]), allActionKindCases[i]);
  }
  EXPECT_FALSE(actionKindFromRawValue("Trash").has_value());
}

// The texts of an entry are optional one by one: "a" has just a title and "b" just a hint, and an
// absent text is neither invented when decoding nor written when encoding.
TEST(RuleCodec, TranslationFileRoundTrip) {
  const auto decoded = decodeJSONText<RuleTranslations>(
      R"({"language": "de", "rules": {"a": {"title": "T", "other": 1}, "b": {"hint": "H"}}})");
  ASSERT_TRUE(decoded.hasValue());
  EXPECT_EQ(decoded->rules.at("a").title, "T");
  EXPECT_FALSE(decoded->rules.at("a").explain.has_value());
  const auto encoded = encodeJSON(*decoded);
  EXPECT_FALSE(encoded["rules"]["b"].contains("title"));
  const auto again = decodeJSON<RuleTranslations>(json::parse(encoded.dump()));
  ASSERT_TRUE(again.hasValue());
  EXPECT_EQ(again->rules, decoded->rules);
  // The rules member is required, and each entry in it has to be an object. One bad entry rejects
  // the whole file.
  EXPECT_FALSE(decodeJSONText<RuleTranslations>(R"({"language": "de"})").hasValue());
  EXPECT_FALSE(
      decodeJSONText<RuleTranslations>(R"({"language": "de", "rules": {"a": 1}})").hasValue());
}
