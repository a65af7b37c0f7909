/*
 * Checks the path a rule feed takes from text to usable catalog: header and format, rules and
 * translations, the filter for usable rules, the signature over the raw bytes, version comparison
 * and the choice of language. Tests build a document with feedJSON and ruleJSON, bend one part of
 * it, dump it to text and hand that to RuleFeed::decode. Damage to the header or the frame of the
 * catalog fails the whole decode, while damage to a single rule or translation costs just that
 * entry. Two tests also set environment variables that the code under test reads.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "RuleFeed.h"
#include "RuleFeedStore.h"
#include "core/rules/FeedSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::feedJSON;
using bltest::ruleJSON;
using json = nlohmann::json;
using Kind = RuleFeed::DecodeError::Kind;

namespace {

std::vector<std::string> ruleIDs(const RuleCatalog &catalog) {
  std::vector<std::string> ids;
  for (const Rule &rule : catalog.rules)
    ids.push_back(rule.id);
  return ids;
}

// Passing nullopt leaves the id key out altogether, which is a different case from an id that
// names no known command.
json command(const std::optional<std::string> &id) {
  json action = {{"type", "command"}};
  if (id)
    action["id"] = *id;
  return action;
}

} // namespace

TEST(RuleFeed, DecodesHeaderCatalogAndTranslations) {
  json document = feedJSON(12, {ruleJSON("a"), ruleJSON("b", command("brew.cleanup"))}, "1.2");
  document["translations"] = {
      {"de", {{"language", "de"}, {"rules", {{"a", {{"title", "Titel"}}}}}}}};
  const auto feed = RuleFeed::decode(document.dump());
  // An ASSERT stops the test here on failure, since the lines below dereference feed.
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->format, 1);
  EXPECT_EQ(feed->version, 12);
  EXPECT_EQ(feed->minAppVersion, "1.2");
  EXPECT_EQ(feed->published, "2026-12-01");
  // The 12 given to feedJSON comes back from both the header and the catalog.
  EXPECT_EQ(feed->catalog.version, 12);
  EXPECT_EQ(feed->catalog.updated, "December");
  EXPECT_EQ(ruleIDs(feed->catalog), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(feed->translations.count("de"), 1u);
  EXPECT_EQ(feed->translations.at("de").rules.at("a").title, "Titel");
  EXPECT_EQ(feed->undecodableRules, 0);
}

TEST(RuleFeed, OtherFormatIsRefusedBeforeTheBodyIsRead) {
  const auto feed = RuleFeed::decode(R"({"format": 2, "version": 3, "minAppVersion": "1",
                                         "catalog": "not a catalog"})");
  ASSERT_FALSE(feed);
  // In format 1 a catalog that is a string would be malformed. Getting unsupportedFormat instead
  // shows that the format is judged first, and the error carries the number found, here 2.
  EXPECT_EQ(feed.error(), (RuleFeed::DecodeError{Kind::unsupportedFormat, 2}));
}

TEST(RuleFeed, UnreadableHeaderOrBodyIsMalformed) {
  // A value of the wrong type is refused just like a missing key: version "1" is not read as 1,
  // and catalog version 1.5 is not rounded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "{"},
      {"an array", "[]"},
      {"no minAppVersion",
       R"({"format": 1, "version": 1, "catalog": {"version": 1, "rules": []}})"},
      {"version as text", R"({"format": 1, "version": "1", "minAppVersion": "1",
                             "catalog": {"version": 1, "rules": []}})"},
      {"published as number", R"({"format": 1, "version": 1, "minAppVersion": "1",
                                 "published": 5, "catalog": {"version": 1, "rules": []}})"},
      {"no catalog", R"({"format": 1, "version": 1, "minAppVersion": "1"})"},
      {"catalog not an object", R"({"format": 1, "version": 1, "minAppVersion": "1",
                                   "catalog": []})"},
      {"rules missing", R"({"format": 1, "version": 1, "minAppVersion": "1",
                           "catalog": {"version": 1}})"},
      {"rules not an array", R"({"format": 1, "version": 1, "minAppVersion": "1",
                                "catalog": {"version": 1, "rules": {}}})"},
      {"catalog version missing", R"({"format": 1, "version": 1, "minAppVersion": "1",
                                     "catalog": {"rules": []}})"},
      {"catalog version fractional", R"({"format": 1, "version": 1, "minAppVersion": "1",
                                        "catalog": {"version": 1.5, "rules": []}})"},
      {"updated as number", R"({"format": 1, "version": 1, "minAppVersion": "1",
                               "catalog": {"version": 1, "updated": 3, "rules": []}})"},
      {"translations as array", R"({"format": 1, "version": 1, "minAppVersion": "1",
                                   "catalog": {"version": 1, "rules": []}, "translations": []})"},
  };
  for (const auto &[label, document] : cases) {
    const auto feed = RuleFeed::decode(document);
    ASSERT_FALSE(feed) << label;
    EXPECT_EQ(feed.error(), (RuleFeed::DecodeError{Kind::malformed, 0})) << label;
  }
  EXPECT_FALSE(RuleFeed::decodeHeader("{"));
  // decodeHeader accepts format 7 and an empty minAppVersion; refusing a foreign format is left to
  // decode.
  EXPECT_TRUE(RuleFeed::decodeHeader(R"({"format": 7, "version": 1, "minAppVersion": ""})"));
}

TEST(RuleFeed, UnreadableRulesAreSkippedAndCounted) {
  json unknownMatch = ruleJSON("bad");
  unknownMatch["match"]["type"] = "Anywhere";
  // Two of the four entries can't be decoded, one for its match type and one for being a bare
  // number. The count is therefore 2, and the readable rules keep their order.
  const json document = feedJSON(5, {ruleJSON("first"), unknownMatch, json(42), ruleJSON("last")});
  const auto feed = RuleFeed::decode(document.dump());
  ASSERT_TRUE(feed);
  EXPECT_EQ(ruleIDs(feed->catalog), (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(feed->undecodableRules, 2);
}

TEST(RuleFeed, UnreadableTranslationIsDroppedAndTheOthersStay) {
  json document = feedJSON(5);
  // The fr-CA entry is a number and the Italian one lacks its language field, so both are dropped.
  // That loss does not show in undecodableRules, which counts rules alone.
  document["translations"] = {{"de", {{"language", "de"}, {"rules", json::object()}}},
                              {"fr-CA", 7},
                              {"it", {{"rules", json::object()}}}};
  const auto feed = RuleFeed::decode(document.dump());
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->translations.size(), 1u);
  EXPECT_EQ(feed->translations.count("de"), 1u);
  EXPECT_EQ(feed->undecodableRules, 0);
}

TEST(RuleFeed, UsabilityFilterDropsRepeatedIdsAndUnplannableCommands) {
  // The first ghost falls for its unknown command but has already used up the id, so the second
  // ghost goes too. The id of an action is checked for commands, not for app or none, which is why
  // "nonsense" passes there. These rules did decode, so undecodableRules stays 0.
  const json document = feedJSON(
      5, {ruleJSON("dup"), ruleJSON("dup"),                                // second dropped
          ruleJSON("ghost", command("no.such.action")), ruleJSON("ghost"), // neither stays
          ruleJSON("bare", command(std::nullopt)),                         // no identifier
          ruleJSON("docker", command("docker.prune")),
          ruleJSON("app", {{"type", "app"}, {"id", "nonsense"}}),
          ruleJSON("none", {{"type", "none"}, {"id", "nonsense"}}),
          ruleJSON("offload", {{"type", "offload"}}), ruleJSON("Docker", command("Docker.prune"))});
  const auto feed = RuleFeed::decode(document.dump());
  ASSERT_TRUE(feed);
  EXPECT_EQ(ruleIDs(feed->catalog),
            (std::vector<std::string>{"dup", "docker", "app", "none", "offload"}));
  EXPECT_EQ(feed->undecodableRules, 0);
}

TEST(RuleFeed, SignatureMustBeStrictEd25519OverTheExactBytes) {
  const bltest::KeyPair keys = bltest::KeyPair::generate();
  const bltest::KeyPair other = bltest::KeyPair::generate();
  const std::string body = feedJSON(3).dump();
  const std::string good = keys.sign(body);
  std::string raw(64, '\0');
  ASSERT_EQ(bltest::base64(raw).size(), good.size());
  // In padded base64, 63 bytes take 84 characters, but 64 and 65 bytes both take 88. The length of
  // the text can't expose the 65-byte case, so the decoded length has to count.
  const std::string signature63 = bltest::base64(std::string(63, 'x'));
  const std::string signature65 = bltest::base64(std::string(65, 'x'));

  struct Case {
    std::string label;
    std::string body;
    std::string signature;
    std::string key;
    bool verifies;
  };
  // Whitespace is tolerated around the signature but not inside it. The body gets no such
  // leniency: one added line end makes verification fail.
  std::vector<Case> cases = {
      {"as signed", body, good, keys.publicKey, true},
      {"trailing line end", body, good + "\r\n", keys.publicKey, true},
      {"surrounding blanks", body, "  \t" + good + " ", keys.publicKey, true},
      {"wrong key", body, good, other.publicKey, false},
      {"short key", body, good, keys.publicKey.substr(0, 31), false},
      {"63 bytes", body, signature63, keys.publicKey, false},
      {"65 bytes", body, signature65, keys.publicKey, false},
      {"blank inside", body, good.substr(0, 10) + " " + good.substr(10), keys.publicKey, false},
      {"url-safe alphabet", body, "-_" + good.substr(2), keys.publicKey, false},
      {"spaces only", body, "    ", keys.publicKey, false},
      {"empty", body, "", keys.publicKey, false},
      {"body with a trailing line end", body + "\n", good, keys.publicKey, false},
  };
  for (size_t at : {size_t(0), body.size() / 2, body.size() - 1}) {
    std::string flipped = body;
    // XOR with 1 flips the lowest bit, so the byte changes whatever it was. Trying the first,
    // middle and last byte would expose a check that covers just part of the body.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    cases.push_back({"flipped byte " + std::to_string(at), flipped, good, keys.publicKey, false});
  }
  for (const Case &c : cases)
    EXPECT_EQ(RuleFeed::verify(c.body, c.signature, c.key), c.verifies) << c.label;
}

TEST(RuleFeed, BuiltInKeyComesFromTheSettingWhenSet) {
  const bltest::KeyPair keys = bltest::KeyPair::generate();
  const std::string body = feedJSON(3).dump();
  // Clears an inherited value so that the next two checks meet the built-in key. Without a key
  // argument verify uses the default key, which does not match a pair generated a moment ago.
  unsetenv("BAYLARK_FEED_PUBLIC_KEY");
  EXPECT_EQ(RuleFeedStore::defaultPublicKey().size(), 32u);
  EXPECT_FALSE(RuleFeed::verify(body, keys.sign(body)));
  // The variable changes within one process and the results must follow, so it has to be read
  // anew; a key cached from the checks above would fail here.
  setenv("BAYLARK_FEED_PUBLIC_KEY", bltest::base64(keys.publicKey).c_str(), 1);
  EXPECT_TRUE(RuleFeed::verify(body, keys.sign(body)));
  setenv("BAYLARK_FEED_PUBLIC_KEY", "not a key", 1);
  // An unusable setting gives an empty key rather than falling back to the built-in one, and
  // verification then fails.
  EXPECT_TRUE(RuleFeedStore::defaultPublicKey().empty());
  EXPECT_FALSE(RuleFeed::verify(body, keys.sign(body)));
  unsetenv("BAYLARK_FEED_PUBLIC_KEY");
}

TEST(RuleFeed, VersionComparison) {
  struct Case {
    std::string a, b;
    bool atLeast;
  };
  // Versions are compared number by number, with missing numbers taken as 0: 1.2 equals 1.2.0, and
  // 1.10 beats 1.9 because 10 is more than 9.
  const std::vector<Case> cases = {
      {"1.2", "1.2.0", true},
      {"1.2.0", "1.2", true},
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"2.0-beta", "2.0", true},
      {"1..2", "1.2", true},
      {".1.2", "1.2", true},
      {"1.2.", "1.2.1", false},
      {"", "0", true},
      {"abc", "0.0", true},
      {"0", "0.0.1", false},
      {"3rc1", "3", true},
      {"1.9.9", "2.0", false},
      {"10", "9", true},
      {"99999999999999999999", "1", false}, // overflow reads as 0
      {"3\xD9\xA3", "1", false},            // an Arabic-Indic digit spoils the run
  };
  for (const Case &c : cases)
    EXPECT_EQ(versionIsAtLeast(c.a, c.b), c.atLeast) << c.a << " vs " << c.b;
  // "x" has no leading digits and becomes 0, "3rc1" keeps its 3, and the empty piece between the
  // two dots is skipped, so four numbers remain.
  EXPECT_EQ(versionComponents("1.x.3rc1..4"), (std::vector<int64_t>{1, 0, 3, 4}));
  EXPECT_TRUE(versionComponents("").empty());
}

TEST(RuleFeed, LocalizedCatalogPrefersTheFeedsTranslationThenTheShippedOne) {
  bltest::TempDir resources;
  bltest::writeFile(resources / "rules-l10n/it.json",
                    R"({"language": "it", "rules": {"a": {"title": "Titolo"}}})");
  // Points the lookup of shipped translations at the temp folder, which holds Italian alone;
  // German exists just in the feed.
  bltest::ScopedEnv shipped("BAYLARK_RESOURCES", resources.path().c_str());
  json document = feedJSON(5, {ruleJSON("a")});
  document["translations"] = {
      {"de", {{"language", "de"}, {"rules", {{"a", {{"title", "Titel"}}}}}}}};
  const RuleFeed feed = RuleFeed::decode(document.dump()).value();

  // "de-CH" has no entry of its own and is served by "de".
  EXPECT_EQ(RuleFeed::localizedCatalog(feed, {"de-CH"}).rules[0].title.values.at("de"), "Titel");
  EXPECT_EQ(RuleFeed::localizedCatalog(feed, {"it"}).rules[0].title.values.at("it"), "Titolo");
  // With "en" ahead of "de" the title holds a single text, so no second language was merged in.
  EXPECT_EQ(RuleFeed::localizedCatalog(feed, {"en", "de"}).rules[0].title.values.size(), 1u);
}
