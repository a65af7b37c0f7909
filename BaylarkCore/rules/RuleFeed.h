#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Rule.h"

namespace baylark {

// A signed rule catalog as the rule service publishes it. Built only by decoding; the cache
// keeps the signed bytes, never a re-encoding.
struct RuleFeed {
  struct Header {
    int64_t format = 0;
    int64_t version = 0;
    std::string minAppVersion;
    std::optional<std::string> published;
  };

  struct DecodeError {
    enum class Kind { unsupportedFormat, malformed };
    Kind kind = Kind::malformed;
    int64_t format = 0; // unsupportedFormat: the document's format
    bool operator==(const DecodeError &) const = default;
  };

  int64_t format = 1;
  int64_t version = 0; // every comparison uses this, not the catalog's own version
  std::string minAppVersion;
  std::optional<std::string> published;
  RuleCatalog catalog; // after the usability filter
  std::map<std::string, RuleTranslations> translations;
  int64_t undecodableRules = 0;

  // Lenient: a rule that cannot be read is skipped and counted, a translation dropped.
  static Expected<RuleFeed, DecodeError> decode(std::string_view document);
  static Expected<Header, DecodeError> decodeHeader(std::string_view document);

  // Ed25519 over the exact bytes; the signature is base64 text, trimmed of white space at its
  // ends. Every problem (bad key, bad base64, wrong length, mismatch) is false.
  static bool verify(std::string_view body, std::string_view signature, std::string_view publicKey);
  // With the configured key (RuleFeedStore::defaultPublicKey).
  static bool verify(std::string_view body, std::string_view signature);

  // Drops repeated ids (the first claims it) and command rules the action table cannot plan.
  static RuleCatalog usableCatalog(const RuleCatalog &catalog);
  // The catalog in the first preferred language with texts in the feed, else the shipped
  // translation for those languages.
  static RuleCatalog localizedCatalog(const RuleFeed &feed,
                                      const std::vector<std::string> &preferredLanguages);
};

// Standard base64 (RFC 4648 alphabet, padded) with nothing else in the text; none otherwise.
std::optional<std::string> decodeBase64(std::string_view text);

// Dotted versions: empty pieces dropped, each piece's leading number (0 when none), missing
// positions 0. True when a is equal to or later than b.
bool versionIsAtLeast(std::string_view a, std::string_view b);
std::vector<int64_t> versionComponents(std::string_view version);

} // namespace baylark
