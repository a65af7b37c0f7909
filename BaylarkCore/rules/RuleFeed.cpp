/*
 * Turns a rule document into a RuleFeed and supplies the signature, base64 and version checks used
 * around it. Decoding reads the header first, then the catalog and translations, and ends in the
 * usability filter. The header and the catalog's own fields are strict, while a single rule or
 * translation may fail without losing the rest. Neither decode function looks at a signature, so a
 * caller must run verify on the same raw bytes beforehand. Version strings are compared as lists
 * of numbers.
 */
#include "RuleFeed.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sodium.h>

#include "BuiltInActions.h"
#include "RuleFeedStore.h"
#include "Text.h"
#include "TextSplit.h"
#include "Utf8.h"

namespace baylark {

namespace {

using json = nlohmann::json;

const std::string probeItem = "/nonexistent/baylark-probe";
const std::string probeHome = "/nonexistent";

const RuleFeed::DecodeError malformed{RuleFeed::DecodeError::Kind::malformed, 0};

// Whole numbers only, as the catalog decoder reads them.
std::optional<int64_t> readInteger(const json &value) {
  // nlohmann's is_number_integer is also true for unsigned values, so this case has to come first;
  // otherwise a number above INT64_MAX would be converted instead of refused.
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(INT64_MAX))
      return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer())
    return value.get<int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (number == static_cast<double>(static_cast<int64_t>(number)) && number >= -9.2e18 &&
        number <= 9.2e18)
      return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

// Absent and null both mean "not given".
const json *optionalMember(const json &object, const char *key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Gives nothing unless format, version and a string minAppVersion are all present. The format
// number is not judged here, so callers can tell an unsupported format from a malformed document.
std::optional<RuleFeed::Header> readHeader(const json &document) {
  if (!document.is_object())
    return std::nullopt;
  const auto format = document.find("format");
  const auto version = document.find("version");
  const auto minAppVersion = document.find("minAppVersion");
  if (format == document.end() || version == document.end() || minAppVersion == document.end() ||
      !minAppVersion->is_string())
    return std::nullopt;
  RuleFeed::Header header;
  const std::optional<int64_t> formatNumber = readInteger(*format);
  const std::optional<int64_t> versionNumber = readInteger(*version);
  if (!formatNumber || !versionNumber)
    return std::nullopt;
  header.format = *formatNumber;
  header.version = *versionNumber;
  header.minAppVersion = minAppVersion->get<std::string>();
  if (const json *published = optionalMember(document, "published")) {
    if (!published->is_string())
      return std::nullopt;
    header.published = published->get<std::string>();
  }
  return header;
}

// With exceptions off, a syntax error yields a discarded value, which is not an object, so
// readHeader refuses it.
json parse(std::string_view document) { return json::parse(document, nullptr, false); }

// The catalog with each rule read on its own: one that cannot be read is skipped and counted.
std::optional<RuleCatalog> readLenientCatalog(const json &object, int64_t &skipped) {
  if (!object.is_object())
    return std::nullopt;
  const auto rules = object.find("rules");
  if (rules == object.end() || !rules->is_array())
    return std::nullopt;
  // Version and update stamp go through the strict catalog reader with no rules.
  json frame = {{"rules", json::array()}};
  // Absent keys stay absent, so the strict reader decides about them; a version or stamp it
  // refuses costs the whole catalog.
  for (const char *key : {"version", "updated"})
    if (const auto found = object.find(key); found != object.end())
      frame[key] = *found;
  Expected<RuleCatalog, DecodingError> catalog = decodeJSON<RuleCatalog>(frame);
  if (!catalog)
    return std::nullopt;
  RuleCatalog result = std::move(catalog).value();
  for (const json &element : *rules) {
    Expected<Rule, DecodingError> rule = decodeJSON<Rule>(element);
    if (rule)
      result.rules.push_back(std::move(rule).value());
    else
      ++skipped;
  }
  return result;
}

// Numeric characters beyond ASCII: they extend a piece's leading run, which then reads as 0.
bool isNonASCIINumeric(char32_t c) {
  static constexpr char32_t digitBlocks[] = {
      0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
      0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810,
      0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0,
      0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10, 0x104A0};
  for (const char32_t start : digitBlocks)
    if (c >= start && c < start + 10)
      return true;
  const auto within = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  return c == 0xB2 || c == 0xB3 || c == 0xB9 || within(0xBC, 0xBE) || within(0x0F2A, 0x0F33) ||
         within(0x2070, 0x2079) || within(0x2080, 0x2089) || within(0x2150, 0x2189) ||
         within(0x2460, 0x249B) || within(0x24EA, 0x24FF) || within(0x2776, 0x2793) ||
         within(0x3007, 0x3007) || within(0x3021, 0x3029) || within(0x1D7CE, 0x1D7FF);
}

// Measures the leading run of numeric characters, then converts it: "12beta" gives 12 and "beta"
// gives 0. A numeric character outside ASCII lengthens the run but turns the result to 0, so a 1
// followed by a superscript 2 reads as 0, not 1. Invalid UTF-8 ends the run.
int64_t pieceNumber(std::string_view piece) {
  size_t end = 0;
  bool onlyASCII = true;
  while (end < piece.size()) {
    const auto [c, length, valid] = utf8At(piece, end);
    if (!valid)
      break;
    const bool ascii = c >= '0' && c <= '9';
    if (!ascii && !isNonASCIINumeric(c))
      break;
    onlyASCII = onlyASCII && ascii;
    end += length;
  }
  if (end == 0 || !onlyASCII)
    return 0;
  int64_t number = 0;
  const auto [rest, error] = std::from_chars(piece.data(), piece.data() + end, number);
  // A run too large for int64_t makes from_chars report an error, and the piece then counts as 0.
  return error == std::errc() && rest == piece.data() + end ? number : 0;
}

} // namespace

Expected<RuleFeed::Header, RuleFeed::DecodeError>
RuleFeed::decodeHeader(std::string_view document) {
  const std::optional<Header> header = readHeader(parse(document));
  if (!header)
    return malformed;
  return *header;
}

Expected<RuleFeed, RuleFeed::DecodeError> RuleFeed::decode(std::string_view document) {
  const json parsed = parse(document);
  const std::optional<Header> header = readHeader(parsed);
  if (!header)
    return malformed;
  // Tested before the catalog is looked up, so a document of another format is reported with its
  // number even when its layout differs.
  if (header->format != 1)
    return DecodeError{DecodeError::Kind::unsupportedFormat, header->format};

  RuleFeed feed;
  feed.version = header->version;
  feed.minAppVersion = header->minAppVersion;
  feed.published = header->published;
  const auto catalog = parsed.find("catalog");
  if (catalog == parsed.end())
    return malformed;
  // Counts unreadable rules into undecodableRules; those usableCatalog drops later are not added.
  std::optional<RuleCatalog> read = readLenientCatalog(*catalog, feed.undecodableRules);
  if (!read)
    return malformed;
  if (const json *translations = optionalMember(parsed, "translations")) {
    if (!translations->is_object())
      return malformed;
    for (const auto &[language, document] : translations->items()) {
      Expected<RuleTranslations, DecodingError> translation =
          decodeJSON<RuleTranslations>(document);
      if (translation)
        feed.translations.emplace(language, std::move(translation).value());
    }
  }
  feed.catalog = usableCatalog(*read);
  return feed;
}

// libsodium takes the key and the signature as bare pointers and reads a fixed number of bytes
// from each, so both lengths must be checked before the call. sodium_init returns 1 when the
// library is already set up, hence only a negative result is a failure.
bool RuleFeed::verify(std::string_view body, std::string_view signature,
                      std::string_view publicKey) {
  if (sodium_init() < 0 || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  const std::optional<std::string> decoded = decodeBase64(text::asciiTrimmed(signature));
  if (!decoded || decoded->size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(
             reinterpret_cast<const unsigned char *>(decoded->data()),
             reinterpret_cast<const unsigned char *>(body.data()), body.size(),
             reinterpret_cast<const unsigned char *>(publicKey.data())) == 0;
}

bool RuleFeed::verify(std::string_view body, std::string_view signature) {
  return verify(body, signature, RuleFeedStore::defaultPublicKey());
}

RuleCatalog RuleFeed::usableCatalog(const RuleCatalog &catalog) {
  RuleCatalog usable{catalog.version, catalog.updated, {}};
  std::set<std::string> seen;
  const BuiltInActions::ToolResolver findsNothing = [](const std::string &) {
    return std::optional<std::string>();
  };
  for (const Rule &rule : catalog.rules) {
    // The id is claimed before the action is tested, so if the first rule with an id is dropped as
    // unplannable, a later rule with that id is dropped too.
    if (!seen.insert(rule.id).second)
      continue;
    if (rule.action.type == Rule::Action::Kind::command &&
        (!rule.action.id ||
         !BuiltInActions::plan(*rule.action.id, probeItem, probeHome, findsNothing)))
      continue;
    usable.rules.push_back(rule);
  }
  return usable;
}

RuleCatalog RuleFeed::localizedCatalog(const RuleFeed &feed,
                                       const std::vector<std::string> &preferredLanguages) {
  std::optional<RuleTranslations> translation =
      RuleTranslations::select(preferredLanguages, feed.translations);
  // The shipped translation is used only when the feed has none for these languages; the two are
  // not mixed.
  if (!translation)
    translation = RuleTranslations::bundled(preferredLanguages);
  return RuleCatalog::translated(feed.catalog, translation);
}

std::optional<std::string> decodeBase64(std::string_view text) {
  if (sodium_init() < 0)
    return std::nullopt;
  // Three bytes per four characters, plus three for an incomplete last group: 44 characters give a
  // 36-byte buffer, of which a 32-byte key fills 32.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char *end = nullptr;
  // Given an end pointer, the decoder stops at the first foreign character and still reports
  // success, so the end must also lie right after the last character.
  if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

std::vector<int64_t> versionComponents(std::string_view version) {
  std::vector<int64_t> components;
  for (const std::string &piece : splitDroppingEmpty(version, '.'))
    components.push_back(pieceNumber(piece));
  return components;
}

bool versionIsAtLeast(std::string_view a, std::string_view b) {
  const std::vector<int64_t> left = versionComponents(a);
  const std::vector<int64_t> right = versionComponents(b);
  // Runs to the end of the longer list: "2" equals "2.0", and "1.10" is later than "1.9" because
  // 10 and 9 are compared as numbers.
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const int64_t x = i < left.size() ? left[i] : 0;
    const int64_t y = i < right.size() ? right[i] : 0;
    if (x != y)
      return x > y;
  }
  return true;
}

} // namespace baylark
