#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Rule.h"
#include "RuleFeed.h"
#include "platform/Fetcher.h"

namespace baylark {

// Fetches the signed rule feed, accepts it only when signed, of a known format, allowed for
// this application and newer than what is in use, and keeps it in three cache files. It holds
// no mutable state: every operation reads the cache files afresh.
class RuleFeedStore {
public:
  struct Rejection {
    enum class Kind {
      unsupportedFormat,
      notNewer,
      requiresNewerApp,
      missingSignature,
      badSignature,
      malformed
    };
    Kind kind = Kind::malformed;
    int64_t format = 0;        // unsupportedFormat
    int64_t feed = 0;          // notNewer: the offered version
    int64_t current = 0;       // notNewer: the version in use
    std::string minAppVersion; // requiresNewerApp
    bool operator==(const Rejection &) const = default;

    static Rejection of(Kind kind) { return {kind, 0, 0, 0, {}}; }
    static Rejection unsupported(int64_t format) {
      return {Kind::unsupportedFormat, format, 0, 0, {}};
    }
    static Rejection notNewer(int64_t feed, int64_t current) {
      return {Kind::notNewer, 0, feed, current, {}};
    }
    static Rejection requiresNewerApp(std::string minAppVersion) {
      return {Kind::requiresNewerApp, 0, 0, 0, std::move(minAppVersion)};
    }
  };

  struct UpdateResult {
    enum class Kind { updated, upToDate, rejected, unavailable, notModified };
    Kind kind = Kind::unavailable;
    int64_t version = 0; // updated, upToDate
    Rejection rejection; // rejected
    std::string reason;  // unavailable
    bool operator==(const UpdateResult &) const = default;

    static UpdateResult updated(int64_t v) { return {Kind::updated, v, {}, {}}; }
    static UpdateResult upToDate(int64_t v) { return {Kind::upToDate, v, {}, {}}; }
    static UpdateResult rejected(Rejection r) { return {Kind::rejected, 0, std::move(r), {}}; }
    static UpdateResult unavailable(std::string why) {
      return {Kind::unavailable, 0, {}, std::move(why)};
    }
    static UpdateResult notModified() { return {Kind::notModified, 0, {}, {}}; }
  };

  static constexpr const char *feedFile = "rules-feed.json";
  static constexpr const char *signatureFile = "rules-feed.sig";
  static constexpr const char *entityTagFile = "rules-feed.etag";

  // Without a shipped version, shippedCatalogVersion() is used, read when first needed (a
  // launch without a cached feed never parses the shipped file for it).
  explicit RuleFeedStore(std::string appVersion, std::string directory = defaultDirectory(),
                         std::string url = defaultURL(),
                         std::optional<int64_t> bundledVersion = std::nullopt,
                         std::string publicKey = defaultPublicKey(),
                         std::shared_ptr<Fetcher> fetcher = defaultFetcher());

  // $XDG_DATA_HOME/Baylark.
  static std::string defaultDirectory();
  // $BAYLARK_FEED_ORIGIN (else the built-in origin) followed by "/v1/feeds/rules".
  static std::string defaultURL();
  // The 32 raw bytes of the base64 key in $BAYLARK_FEED_PUBLIC_KEY, else of the built-in key.
  // A setting that does not decode to 32 bytes gives no key, so that no feed verifies.
  static std::string defaultPublicKey();
  static std::shared_ptr<Fetcher> defaultFetcher();
  // The "version" of the shipped rules.json alone; 0 when it cannot be read.
  static int64_t shippedCatalogVersion();

  // The cached feed, verified and decoded again, when this application may use it.
  std::optional<RuleFeed> cachedFeed() const;
  // One conditional request; every failure is a result.
  UpdateResult update() const;

  const std::string &directory() const { return directory_; }
  const std::string &appVersion() const { return appVersion_; }
  int64_t bundledVersion() const;

private:
  std::string path(const char *file) const { return directory_ + "/" + file; }

  std::string appVersion_;
  std::string directory_;
  std::string url_;
  std::optional<int64_t> givenBundledVersion_;
  mutable std::once_flag bundledVersionRead_;
  mutable int64_t bundledVersion_ = 0;
  std::string publicKey_;
  std::shared_ptr<Fetcher> fetcher_;
};

// The catalog in use: the cached feed's when it is newer than the shipped catalog, else the
// shipped catalog through the usability filter. Fails only when the shipped catalog is needed
// and cannot be loaded.
Expected<RuleCatalog, CatalogError>
currentRuleCatalog(const std::vector<std::string> &preferredLanguages, const RuleFeedStore *store);

} // namespace baylark
