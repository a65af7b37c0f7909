/*
 * Keeps a signed copy of the rule feed on disk and chooses between it and the shipped catalog. The
 * cache is the body, its signature and an optional entity tag; cachedFeed checks the signature and
 * the minimum app version again on each read. update fetches a document, tests it from signature
 * through version to full decoding, and stores a new body only after all these tests pass.
 * currentRuleCatalog does no fetching and works from what an earlier update left behind.
 */
#include "RuleFeedStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sodium.h>
#include <unistd.h>

#include "Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

// Settings with these defaults; the matching private key is held by the rule service only.
constexpr const char *builtInOrigin = "https://rules.baylark.app";
constexpr const char *builtInPublicKey = "6uwG5GRQLk5yp/rXMAl4zWcGVmw1Te3uv0UVU94mAa0=";
// 44 characters is the padded base64 length of a 32-byte Ed25519 key, so a truncated constant
// stops the build instead of yielding an empty key at run time.
static_assert(std::char_traits<char>::length(builtInPublicKey) == 44);
constexpr const char *feedPath = "/v1/feeds/rules";
constexpr double requestTimeout = 30;

std::string setting(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The whole file as text, when it reads and is UTF-8.
std::optional<std::string> readText(const std::string &path) {
  std::optional<std::string> text = readWholeFile(path);
  if (!text || !isValidUtf8(*text))
    return std::nullopt;
  return text;
}

std::string cacheWriteFailure(int error) {
  return "could not write the cache: " + std::string(std::strerror(error));
}

} // namespace

RuleFeedStore::RuleFeedStore(std::string appVersion, std::string directory, std::string url,
                             std::optional<int64_t> bundledVersion, std::string publicKey,
                             std::shared_ptr<Fetcher> fetcher)
    : appVersion_(std::move(appVersion)), directory_(std::move(directory)), url_(std::move(url)),
      givenBundledVersion_(bundledVersion), publicKey_(std::move(publicKey)),
      fetcher_(std::move(fetcher)) {}

// Settled on first use and kept for the life of the store; call_once makes concurrent callers wait
// for that one read. A version given to the constructor wins over the shipped file's.
int64_t RuleFeedStore::bundledVersion() const {
  std::call_once(bundledVersionRead_, [this] {
    bundledVersion_ = givenBundledVersion_.value_or(shippedCatalogVersion());
  });
  return bundledVersion_;
}

std::string RuleFeedStore::defaultDirectory() { return paths::appSupportFolder(); }

std::string RuleFeedStore::defaultURL() {
  std::string origin = setting("BAYLARK_FEED_ORIGIN", builtInOrigin);
  while (!origin.empty() && origin.back() == '/')
    origin.pop_back();
  return origin + feedPath;
}

// An override that does not decode to a full-length key gives an empty string, not the built-in
// key, and verify then refuses every document because of the key length.
std::string RuleFeedStore::defaultPublicKey() {
  const std::optional<std::string> key =
      decodeBase64(setting("BAYLARK_FEED_PUBLIC_KEY", builtInPublicKey));
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
    return {};
  return *key;
}

std::shared_ptr<Fetcher> RuleFeedStore::defaultFetcher() { return std::make_shared<CurlFetcher>(); }

// Any failure gives 0, so a feed with a positive version then counts as newer than the shipped
// catalog.
int64_t RuleFeedStore::shippedCatalogVersion() {
  const std::optional<std::string> text = readWholeFile(
      paths::resourcesFolder() + "/rules.json", nullptr, defaultReadLimit, FinalLink::follow);
  if (!text)
    return 0;
  const nlohmann::json catalog = nlohmann::json::parse(*text, nullptr, false);
  if (!catalog.is_object() || !catalog.contains("version"))
    return 0;
  // The version alone, read as the catalog decoder reads it.
  const nlohmann::json versionOnly = {{"version", catalog["version"]},
                                      {"rules", nlohmann::json::array()}};
  const Expected<RuleCatalog, DecodingError> decoded = decodeJSON<RuleCatalog>(versionOnly);
  return decoded ? decoded->version : 0;
}

// The body is read as raw bytes because the signature covers them exactly. Any failure looks like
// an empty cache, so an older app ignores a cached feed that needs a newer one.
std::optional<RuleFeed> RuleFeedStore::cachedFeed() const {
  const std::optional<std::string> body = readWholeFile(path(feedFile));
  const std::optional<std::string> signature = readText(path(signatureFile));
  if (!body || !signature || !RuleFeed::verify(*body, *signature, publicKey_))
    return std::nullopt;
  Expected<RuleFeed, RuleFeed::DecodeError> feed = RuleFeed::decode(*body);
  if (!feed || !versionIsAtLeast(appVersion_, feed->minAppVersion))
    return std::nullopt;
  return std::move(feed).value();
}

RuleFeedStore::UpdateResult RuleFeedStore::update() const {
  using Kind = Rejection::Kind;
  const std::optional<RuleFeed> cached = cachedFeed();

  HttpRequest request{url_, {}, requestTimeout};
  // The tag is sent only along with a usable cached feed; otherwise a 304 answer would leave no
  // feed to go on with.
  if (cached) {
    const std::optional<std::string> tag = readText(path(entityTagFile));
    // A tag that would break the header line makes the request unconditional.
    if (tag && !tag->empty() && tag->find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
      request.headers.emplace_back("If-None-Match", *tag);
  }

  std::string fetchError;
  const std::optional<HttpResponse> response = fetcher_->fetch(request, &fetchError);
  if (!response)
    return UpdateResult::unavailable(fetchError);
  if (!response->isHTTP)
    return UpdateResult::unavailable("no HTTP response");
  // A 304 without a cached feed falls through to the status test below and is reported as
  // unavailable.
  if (response->status == 304 && cached)
    return UpdateResult::notModified();
  if (response->status != 200)
    return UpdateResult::unavailable("HTTP " + std::to_string(response->status));

  // Nothing of the body is parsed before its signature holds.
  const std::optional<std::string> signature = response->header("X-Baylark-Signature");
  if (!signature || signature->empty())
    return UpdateResult::rejected(Rejection::of(Kind::missingSignature));
  if (!RuleFeed::verify(response->body, *signature, publicKey_))
    return UpdateResult::rejected(Rejection::of(Kind::badSignature));

  const auto header = RuleFeed::decodeHeader(response->body);
  if (!header)
    return UpdateResult::rejected(Rejection::of(Kind::malformed));
  if (header->format != 1)
    return UpdateResult::rejected(Rejection::unsupported(header->format));
  if (!versionIsAtLeast(appVersion_, header->minAppVersion))
    return UpdateResult::rejected(Rejection::requiresNewerApp(header->minAppVersion));

  const std::optional<std::string> entityTag = response->header("ETag");
  // For the version already cached the body is not stored again; only the tag is refreshed, for
  // the next conditional request.
  if (cached && cached->version == header->version) {
    if (entityTag)
      if (const int error = writeFileAtomically(path(entityTagFile), *entityTag))
        return UpdateResult::unavailable(cacheWriteFailure(error));
    return UpdateResult::upToDate(header->version);
  }
  // The feed must beat both the cache and the shipped catalog: with 7 cached and 9 shipped,
  // current is 9, so 8 and 9 are both refused.
  const int64_t current = std::max(cached ? cached->version : 0, bundledVersion());
  if (current >= header->version)
    return UpdateResult::rejected(Rejection::notNewer(header->version, current));
  // The decoded feed is thrown away; the call makes sure that cachedFeed can later decode the
  // bytes about to be stored.
  if (!RuleFeed::decode(response->body))
    return UpdateResult::rejected(Rejection::of(Kind::malformed));

  if (!paths::makeFolders(directory_))
    return UpdateResult::unavailable(cacheWriteFailure(errno));
  // No tag may outlive the feed it belonged to, even when a write below fails.
  if (::unlink(path(entityTagFile).c_str()) != 0 && errno != ENOENT)
    return UpdateResult::unavailable(cacheWriteFailure(errno));
  // The signature and the body go into place together or not at all: a disk too full for the
  // new body leaves the old pair verifying.
  std::vector<std::pair<std::string, std::string>> files = {{path(signatureFile), *signature},
                                                            {path(feedFile), response->body}};
  if (entityTag)
    files.emplace_back(path(entityTagFile), *entityTag);
  // If this fails, the old tag is already gone, so the next update sends its request without a
  // condition.
  if (const int error = writeFilesAtomically(files))
    return UpdateResult::unavailable(cacheWriteFailure(error));
  return UpdateResult::updated(header->version);
}

Expected<RuleCatalog, CatalogError>
currentRuleCatalog(const std::vector<std::string> &preferredLanguages, const RuleFeedStore *store) {
  // A cached feed wins only when strictly newer: once the app ships version 9, a cached 8 or 9 no
  // longer applies.
  if (store) {
    if (const std::optional<RuleFeed> feed = store->cachedFeed();
        feed && feed->version > store->bundledVersion())
      return RuleFeed::localizedCatalog(*feed, preferredLanguages);
  }
  Expected<RuleCatalog, CatalogError> shipped = RuleCatalog::bundled(preferredLanguages);
  if (!shipped)
    return shipped.error();
  // A feed's catalog was filtered while decoding; the shipped one passes through the same filter
  // here.
  return RuleFeed::usableCatalog(*shipped);
}

} // namespace baylark
