/*
 * Runs RuleFeedStore through whole updates and loads, and checks both the result returned and the
 * files left on disk. The fixture shares one temporary cache folder, one key pair and one
 * FakeFetcher: a test queues an answer, updates through a freshly built store, then compares the
 * folder with an earlier snapshot. Answers are used up in order, so each must be queued before the
 * update meant to receive it. A second fixture adds a shipped catalog and checks when the cached
 * feed is used in its place.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RuleFeedStore.h"
#include "core/rules/FeedSupport.h"
#include "platform/Paths.h"
#include "support/LoopVolume.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::feedJSON;
using bltest::ruleJSON;
using json = nlohmann::json;
using Result = RuleFeedStore::UpdateResult;
using Rejection = RuleFeedStore::Rejection;

namespace {

// The .invalid domain is reserved and never resolves, so even a real client could not reach a
// server with it.
const std::string feedURL = "https://rules.example.invalid/v1/feeds/rules";

// A snapshot of the cache folder. An absent file is nullopt, which differs from an empty one, and
// equality compares the contents byte for byte.
struct CacheFiles {
  std::optional<std::string> feed, signature, entityTag;
  bool operator==(const CacheFiles &) const = default;
};

// Member order matters here: cache is built from root, so root has to be declared first.
class FeedStoreTest : public ::testing::Test {
protected:
  bltest::TempDir root;
  std::string cache = root / "Baylark";
  bltest::KeyPair keys = bltest::KeyPair::generate();
  std::shared_ptr<bltest::FakeFetcher> fetcher = std::make_shared<bltest::FakeFetcher>();

  // Builds a new store at each call over the same folder, key and fetcher, so a later store sees
  // what an earlier update left on disk. It reads cache at the time of the call, which lets a test
  // point cache elsewhere first.
  RuleFeedStore store(int64_t shipped = 10, const std::string &appVersion = "1.5") const {
    return RuleFeedStore(appVersion, cache, feedURL, shipped, keys.publicKey, fetcher);
  }

  // A 200 answer carrying the document, signed with the test key.
  void serve(const std::string &body, std::optional<std::string> etag = std::nullopt) {
    HeaderList headers = {{"X-Baylark-Signature", keys.sign(body)}};
    if (etag)
      headers.emplace_back("ETag", *etag);
    fetcher->respond(200, body, headers);
  }

  CacheFiles files() const {
    const auto read = [&](const char *name) -> std::optional<std::string> {
      struct stat info;
      if (::stat((cache + "/" + name).c_str(), &info) != 0)
        return std::nullopt;
      return bltest::readFile(cache + "/" + name);
    };
    return {read(RuleFeedStore::feedFile), read(RuleFeedStore::signatureFile),
            read(RuleFeedStore::entityTagFile)};
  }

  // Accepts a feed of that version through a real update.
  void cacheFeed(int64_t version, const std::string &etag = "\"v12\"") {
    // The ASSERT below leaves just this helper when it fails; the calling test records the failure
    // but runs on.
    serve(feedJSON(version).dump(), etag);
    ASSERT_EQ(store().update(), Result::updated(version));
  }

  // Needs at least one recorded request, since back() on an empty vector is undefined. The name is
  // matched with exact case, and nullopt means the request was unconditional.
  std::optional<std::string> conditionOfLastRequest() const {
    for (const auto &[name, value] : fetcher->requests.back().headers)
      if (name == "If-None-Match")
        return value;
    return std::nullopt;
  }
};

} // namespace

TEST_F(FeedStoreTest, FirstUpdateIsUnconditionalAndCachesTheSignedBytes) {
  // Indented on purpose of the comparison below: a store that parsed the feed and wrote it out
  // again in compact form would not match these bytes.
  const std::string body = feedJSON(12).dump(2);
  serve(body, "\"abc\"");
  EXPECT_EQ(store().update(), Result::updated(12));
  ASSERT_EQ(fetcher->requests.size(), 1u);
  EXPECT_EQ(fetcher->requests[0].url, feedURL);
  EXPECT_EQ(fetcher->requests[0].timeoutSeconds, 30);
  EXPECT_EQ(conditionOfLastRequest(), std::nullopt);
  // Signing the body a second time gives the same text because Ed25519 signatures are
  // deterministic.
  EXPECT_EQ(files(), (CacheFiles{body, keys.sign(body), "\"abc\""}));
  const std::optional<RuleFeed> cached = store().cachedFeed();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->version, 12);
}

TEST_F(FeedStoreTest, CachedFeedAnswersTheConditionalRequest) {
  cacheFeed(12, "\"v12\"");
  const CacheFiles accepted = files();

  fetcher->respond(304);
  EXPECT_EQ(store().update(), Result::notModified());
  EXPECT_EQ(conditionOfLastRequest(), "\"v12\"");

  // The same version under a new tag: feed and signature stay as they were and the tag alone is
  // replaced, so the next request can name the server's current one.
  serve(feedJSON(12).dump(), "\"v12-b\"");
  EXPECT_EQ(store().update(), Result::upToDate(12));
  EXPECT_EQ(files(), (CacheFiles{accepted.feed, accepted.signature, "\"v12-b\""}));

  // An answer without a tag says nothing new about the cached feed, so the tag already stored is
  // kept.
  serve(feedJSON(12).dump());
  EXPECT_EQ(store().update(), Result::upToDate(12));
  EXPECT_EQ(files().entityTag, "\"v12-b\"");

  // In notNewer the first number is the version offered and the second the one it had to beat,
  // here 11 against the cached 12.
  serve(feedJSON(11).dump());
  EXPECT_EQ(store().update(), Result::rejected(Rejection::notNewer(11, 12)));
  EXPECT_EQ(files().feed, accepted.feed);
}

// With no cache the shipped version is the one to beat, and an equal version does not pass: 10
// against 10 is refused and nothing is written.
TEST_F(FeedStoreTest, FeedNotAboveTheShippedCatalogIsNotNewer) {
  serve(feedJSON(10).dump());
  EXPECT_EQ(store(10).update(), Result::rejected(Rejection::notNewer(10, 10)));
  EXPECT_EQ(files(), CacheFiles{});
}

TEST_F(FeedStoreTest, AnswersWithoutAUsableFeedAreUnavailable) {
  struct Case {
    std::string label;
    std::function<void()> answer;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"304 without cache", [&] { fetcher->respond(304); }, "HTTP 304"},
      {"server error", [&] { fetcher->respond(500, "oops"); }, "HTTP 500"},
      {"no network", [&] { fetcher->fail("Could not resolve host"); }, "Could not resolve host"},
      {"not HTTP",
       [&] {
         // The status stays 200 while the queued answer is marked as not HTTP, so the status alone
         // must not be enough to accept it.
         fetcher->respond(200);
         fetcher->answers.back().response->isHTTP = false;
       },
       "no HTTP response"},
  };
  for (const Case &c : cases) {
    c.answer();
    EXPECT_EQ(store().update(), Result::unavailable(c.reason)) << c.label;
    EXPECT_EQ(files(), CacheFiles{}) << c.label;
  }
}

TEST_F(FeedStoreTest, RejectedFeedsLeaveTheCacheByteForByte) {
  cacheFeed(12);
  const CacheFiles before = files();
  const bltest::KeyPair stranger = bltest::KeyPair::generate();
  const std::string newer = feedJSON(13).dump();
  std::string flipped = newer;
  // Flips a single bit in the middle of the body; the case below pairs it with the signature made
  // for the unflipped text.
  flipped[newer.size() / 2] ^= 0x20;
  json format2 = feedJSON(13);
  format2["format"] = 2;
  // With a catalog that cannot be decoded, the expected unsupported(2) shows that the format is
  // judged before the catalog is read; otherwise the result would be malformed.
  format2["catalog"] = "unreadable";
  json badBody = feedJSON(13);
  badBody.erase("catalog");
  json olderUnreadable = feedJSON(11);
  // Two faults again: version 11 is below the cached 12 and the catalog is a number. The expected
  // notNewer(11, 12) means versions are compared before the catalog is decoded.
  olderUnreadable["catalog"] = 5;

  struct Case {
    std::string label;
    std::string body;
    std::optional<std::string> signature; // absent: no header at all
    Rejection rejection;
  };
  const auto signedBy = [](const bltest::KeyPair &k, const std::string &b) { return k.sign(b); };
  // A valid signature has 64 bytes, so 63 and 65 test both sides of that length. A header of
  // spaces is present but bad, while an empty one counts as missing. The badly signed format 2
  // must fail on its signature, so no field of an unverified document decides the result.
  const std::vector<Case> cases = {
      {"flipped body byte", flipped, keys.sign(newer),
       Rejection::of(Rejection::Kind::badSignature)},
      {"wrong key", newer, signedBy(stranger, newer), Rejection::of(Rejection::Kind::badSignature)},
      {"63-byte signature", newer, bltest::base64(std::string(63, 'a')),
       Rejection::of(Rejection::Kind::badSignature)},
      {"65-byte signature", newer, bltest::base64(std::string(65, 'a')),
       Rejection::of(Rejection::Kind::badSignature)},
      {"header of spaces", newer, "   ", Rejection::of(Rejection::Kind::badSignature)},
      {"empty header", newer, "", Rejection::of(Rejection::Kind::missingSignature)},
      {"no header", newer, std::nullopt, Rejection::of(Rejection::Kind::missingSignature)},
      {"badly signed format 2", format2.dump(), signedBy(stranger, format2.dump()),
       Rejection::of(Rejection::Kind::badSignature)},
      {"format 2", format2.dump(), keys.sign(format2.dump()), Rejection::unsupported(2)},
      {"needs a newer app", feedJSON(13, {}, "2.0").dump(),
       keys.sign(feedJSON(13, {}, "2.0").dump()), Rejection::requiresNewerApp("2.0")},
      {"signed but not JSON", "not json at all", keys.sign("not json at all"),
       Rejection::of(Rejection::Kind::malformed)},
      {"signed, body unreadable", badBody.dump(), keys.sign(badBody.dump()),
       Rejection::of(Rejection::Kind::malformed)},
      {"older with unreadable body", olderUnreadable.dump(), keys.sign(olderUnreadable.dump()),
       Rejection::notNewer(11, 12)},
  };
  for (const Case &c : cases) {
    // Each answer brings a tag unlike the cached one, so storing the tag of a rejected feed would
    // show up in the comparison of files.
    HeaderList headers = {{"ETag", "\"other\""}};
    if (c.signature)
      headers.emplace_back("X-Baylark-Signature", *c.signature);
    fetcher->respond(200, c.body, headers);
    // App version 1.9.9 meets the default minimum of 1.0 but not 2.0, so the app version is a
    // reason for refusal in just one case.
    EXPECT_EQ(store(10, "1.9.9").update(), Result::rejected(c.rejection)) << c.label;
    EXPECT_EQ(files(), before) << c.label;
  }
}

TEST_F(FeedStoreTest, SignatureHeaderNameIgnoresCase) {
  const std::string body = feedJSON(12).dump();
  // HTTP header names are case-insensitive, and both the signature and the tag are sent in lower
  // case here to check each lookup.
  fetcher->respond(200, body, {{"x-baylark-signature", keys.sign(body)}, {"etag", "\"t\""}});
  EXPECT_EQ(store().update(), Result::updated(12));
  EXPECT_EQ(files().entityTag, "\"t\"");
}

TEST_F(FeedStoreTest, NewFeedReplacesTheOldAndItsTag) {
  cacheFeed(12, "\"v12\"");
  const std::string body = feedJSON(13).dump();
  serve(body); // no ETag this time: the old tag must not stay with the new feed
  EXPECT_EQ(store().update(), Result::updated(13));
  // If the tag of feed 12 stayed beside feed 13, a later conditional request would ask about a
  // feed that is no longer the cached one.
  EXPECT_EQ(files(), (CacheFiles{body, keys.sign(body), std::nullopt}));
}

TEST_F(FeedStoreTest, WithoutTheHttpClientAnUpdateIsUnavailableAndTheCachedFeedStays) {
  cacheFeed(12);
  const CacheFiles accepted = files();
  // The last argument names a library that cannot be loaded, so the update fails before a request
  // goes out. The cached feed needs no client and must still load.
  const RuleFeedStore offline(
      "1.5", cache, feedURL, 10, keys.publicKey,
      std::make_shared<CurlFetcher>(CurlFetcher::defaultBodyCap, "", "libbaylark-no-curl.so.4"));
  const Result result = offline.update();
  EXPECT_EQ(result.kind, Result::Kind::unavailable);
  EXPECT_TRUE(result.reason.starts_with("the HTTP client could not be loaded: ")) << result.reason;
  EXPECT_NE(result.reason.find("libbaylark-no-curl.so.4"), std::string::npos) << result.reason;
  EXPECT_EQ(files(), accepted);
  ASSERT_TRUE(offline.cachedFeed());
  EXPECT_EQ(offline.cachedFeed()->version, 12);
}

TEST_F(FeedStoreTest, UnwritableCacheIsReported) {
  // A regular file in the folder's place makes writes beneath it fail even for root, which
  // permission bits would not do.
  bltest::writeFile(cache, "a file where the folder should be");
  serve(feedJSON(12).dump());
  const Result result = store().update();
  EXPECT_EQ(result.kind, Result::Kind::unavailable);
  EXPECT_TRUE(result.reason.starts_with("could not write the cache: ")) << result.reason;
}

TEST_F(FeedStoreTest, FailedTagWriteOrRemovalIsReported) {
  cacheFeed(12, "\"v12\"");
  const CacheFiles accepted = files();
  // A folder in the tag's place can neither be replaced by a file nor unlinked.
  const std::string tag = cache + "/" + RuleFeedStore::entityTagFile;
  ASSERT_EQ(::unlink(tag.c_str()), 0);
  bltest::writeFile(tag + "/inside", "x");

  struct Case {
    std::string label;
    int64_t version;
    std::optional<std::string> etag;
  };
  // Both cases run on the same folder, which works because the first must leave feed 12 in place
  // for the second.
  const std::vector<Case> cases = {
      {"same feed, new tag cannot be written", 12, "\"v12-b\""},
      {"newer feed, old tag cannot be removed", 13, std::nullopt},
  };
  for (const Case &c : cases) {
    serve(feedJSON(c.version).dump(), c.etag);
    const Result result = store().update();
    EXPECT_EQ(result.kind, Result::Kind::unavailable) << c.label;
    EXPECT_TRUE(result.reason.starts_with("could not write the cache: ")) << result.reason;
    // For version 13 this means that a failed tag removal must not leave the newer feed in the
    // cache.
    EXPECT_EQ(bltest::readFile(cache + "/" + RuleFeedStore::feedFile), *accepted.feed) << c.label;
  }
}

TEST_F(FeedStoreTest, CacheIsVerifiedAgainAtEveryLoad) {
  cacheFeed(12);
  // A signature file ending in a line break still verifies.
  bltest::writeFile(cache + "/rules-feed.sig", *files().signature + "\n");
  EXPECT_TRUE(store().cachedFeed());

  // The files are untouched and just the public key differs, so a load must check the signature
  // against the key its own store was given.
  const RuleFeedStore otherKey("1.5", cache, feedURL, 10, bltest::KeyPair::generate().publicKey,
                               fetcher);
  EXPECT_FALSE(otherKey.cachedFeed());
  EXPECT_FALSE(store(10, "0.9").cachedFeed()); // downgraded below minAppVersion 1.0

  std::string tampered = *files().feed;
  // The dumped text ends in 12}, so this bit turns the 1 into a 0 and the stored signature no
  // longer fits the bytes.
  tampered[tampered.size() - 3] ^= 0x01;
  bltest::writeFile(cache + "/rules-feed.json", tampered);
  EXPECT_FALSE(store().cachedFeed());

  // A cache that does not verify is no cache: a 304 then is no answer.
  fetcher->respond(304);
  EXPECT_EQ(store().update(), Result::unavailable("HTTP 304"));
  // The tag file is still on disk but must not be sent: a 304 to it would confirm a feed that
  // cannot be used.
  EXPECT_EQ(conditionOfLastRequest(), std::nullopt);
}

TEST_F(FeedStoreTest, TagThatWouldBreakTheHeaderLineIsNotSent) {
  cacheFeed(12);
  // The signature covers the feed body and not the tag, so the feed still verifies here and the
  // tag has to be judged by itself. Sent as it stands, its line break would end the header and
  // start a second one.
  bltest::writeFile(cache + "/rules-feed.etag", "\"x\"\r\nX-Injected: 1");
  fetcher->respond(304);
  store().update();
  EXPECT_EQ(conditionOfLastRequest(), std::nullopt);
}

// Adds a shipped catalog to the feed fixture. The environment setting is declared after the folder
// it points to, so it is destroyed first.
class CurrentCatalogTest : public FeedStoreTest {
protected:
  bltest::TempDir resources;
  std::optional<bltest::ScopedEnv> shippedFolder;
  void SetUp() override {
    // The shipped catalog: version 10, with a repeated id the usability filter drops.
    const json shipped = {{"version", 10},
                          {"rules",
                           {ruleJSON("shipped"), ruleJSON("shipped"),
                            ruleJSON("cmd", {{"type", "command"}, {"id", "nope"}})}}};
    bltest::writeFile(resources / "rules.json", shipped.dump());
    shippedFolder.emplace("BAYLARK_RESOURCES", resources.path().c_str());
  }

  // The catalog must hold a value; it is dereferenced without a check.
  static std::vector<std::string> ids(const Expected<RuleCatalog, CatalogError> &catalog) {
    std::vector<std::string> result;
    for (const Rule &rule : catalog->rules)
      result.push_back(rule.id);
    return result;
  }
};

TEST_F(CurrentCatalogTest, NewerCachedFeedIsInUseElseTheFilteredShippedCatalog) {
  // Three shipped rules leave one id: the repeated "shipped" counts once, and the command rule
  // named "nope" is filtered out too.
  const std::vector<std::string> shippedIDs = {"shipped"};
  const std::vector<std::string> feedIDs = {"feed.rule.12"};
  EXPECT_EQ(RuleFeedStore::shippedCatalogVersion(), 10);
  EXPECT_EQ(ids(currentRuleCatalog({"en"}, nullptr)), shippedIDs);
  // Given no shipped version, the store takes it from the catalog in the resources folder, which
  // is version 10.
  const RuleFeedStore withoutVersion("1.5", cache, feedURL, std::nullopt, keys.publicKey, fetcher);
  EXPECT_EQ(withoutVersion.bundledVersion(), 10);

  cacheFeed(12);
  const RuleFeedStore current = store(10);
  EXPECT_EQ(ids(currentRuleCatalog({"en"}, &current)), feedIDs);
  // Shipped 12 against cached 12 is a tie, and a tie goes to the shipped catalog.
  const RuleFeedStore sameVersion = store(12);
  EXPECT_EQ(ids(currentRuleCatalog({"en"}, &sameVersion)), shippedIDs);
  const RuleFeedStore downgraded = store(10, "0.5");
  EXPECT_EQ(ids(currentRuleCatalog({"en"}, &downgraded)), shippedIDs);
}

TEST_F(CurrentCatalogTest, TamperedCacheFallsBackToTheShippedCatalog) {
  cacheFeed(12);
  std::string feed = *files().feed;
  // Keys are dumped in sorted order, so the first hit is the rule's id, ahead of its path and
  // title. The replacement is also 12 characters long and keeps the JSON well formed, leaving the
  // signature to expose the change.
  const size_t at = feed.find("feed.rule.12");
  feed.replace(at, 12, "evil.rule.12");
  bltest::writeFile(cache + "/rules-feed.json", feed);
  const RuleFeedStore current = store(10);
  EXPECT_EQ(ids(currentRuleCatalog({"en"}, &current)), std::vector<std::string>{"shipped"});
}

TEST_F(CurrentCatalogTest, MissingShippedCatalogIsAnError) {
  bltest::TempDir empty;
  bltest::ScopedEnv none("BAYLARK_RESOURCES", empty.path().c_str());
  EXPECT_FALSE(currentRuleCatalog({"en"}, nullptr));
  // The version query has no error value: a missing catalog reads as 0, while loading the catalog
  // itself fails.
  EXPECT_EQ(RuleFeedStore::shippedCatalogVersion(), 0);
}

TEST(FeedSettings, OriginComesFromTheSettingWithTheFixedPath) {
  // The setting ends in a slash, and the joined address must not contain a double one.
  setenv("BAYLARK_FEED_ORIGIN", "https://mirror.example.org/", 1);
  EXPECT_EQ(RuleFeedStore::defaultURL(), "https://mirror.example.org/v1/feeds/rules");
  unsetenv("BAYLARK_FEED_ORIGIN");
  EXPECT_TRUE(RuleFeedStore::defaultURL().starts_with("https://"));
  EXPECT_TRUE(RuleFeedStore::defaultURL().ends_with("/v1/feeds/rules"));
  EXPECT_EQ(RuleFeedStore::defaultDirectory(), paths::appSupportFolder());
}

TEST(FeedSettings, CurlFetcherRefusesAddressesThatAreNotHTTPS) {
  CurlFetcher fetcher;
  std::string error;
  for (const char *url :
       {"http://example.invalid/v1/feeds/rules", "file:///etc/passwd", "ftp://example.invalid/x"}) {
    EXPECT_FALSE(fetcher.fetch({url, {}, 1}, &error)) << url;
    // Comparing the exact message tells a refusal by scheme from a failed connection or a missing
    // file.
    EXPECT_EQ(error, "only HTTPS addresses are allowed");
  }
}

TEST_F(FeedStoreTest, AnUpdateOnAFullVolumeLeavesTheOldFeedVerifying) {
  BL_LOOP_VOLUME_OR_SKIP(volume, bltest::VolumeType::ext4, 16 << 20);
  // Later calls to store() and files() use this path. Feed 12 has to be cached before the volume
  // is filled, while there is still room for it.
  cache = *volume / "Baylark";
  cacheFeed(12);
  const CacheFiles accepted = files();

  // Fill the volume, then give back room for a signature but not for the new body.
  {
    const std::string filler = *volume / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 << 10, 'f');
    off_t written = 0;
    // Delayed allocation reserves more than it needs: write again after each sync until full.
    for (bool wrote = true; wrote;) {
      // The outer loop ends after a pass in which not one write succeeded, so space released by
      // the last sync has been used up as well.
      wrote = false;
      for (ssize_t n; (n = ::write(fd, chunk.data(), chunk.size())) > 0; wrote = true)
        written += n;
      // Checked before fsync, which could overwrite the errno left by the failed write.
      ASSERT_EQ(errno, ENOSPC);
      ::fsync(fd);
    }
    // Gives back 64 KiB, or 65,536 bytes: plenty for the 88 characters of a signature, too little
    // for the body built below.
    ASSERT_EQ(::ftruncate(fd, written - (64 << 10)), 0);
    ::fsync(fd);
    ::close(fd);
  }
  std::vector<json> rules;
  // A rule dumps to roughly 170 bytes, so 2000 of them come to more than 300,000, above the
  // 262,144 asserted below.
  for (int i = 0; i < 2000; ++i)
    rules.push_back(ruleJSON("bulky.rule." + std::to_string(i)));
  const std::string body = feedJSON(13, rules).dump();
  ASSERT_GT(body.size(), size_t(256) << 10); // well above the room left
  serve(body);

  const Result result = store().update();
  EXPECT_EQ(result.kind, Result::Kind::unavailable);
  EXPECT_TRUE(result.reason.starts_with("could not write the cache: ")) << result.reason;
  // Feed and signature are valid only as a pair. The new signature would fit in the room left and
  // the new body would not, so a store that replaced the signature first would leave an old feed
  // that no longer verifies.
  EXPECT_TRUE(files().feed == accepted.feed);
  EXPECT_TRUE(files().signature == accepted.signature);
  ASSERT_TRUE(store().cachedFeed());
  EXPECT_EQ(store().cachedFeed()->version, 12);
}
