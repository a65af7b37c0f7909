#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Expected.h"
#include "LocalizedText.h"

namespace baylark {

// Why a JSON value could not be decoded; codingPath names the keys and array positions down
// to the offending value.
struct DecodingError {
  enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };
  Kind kind = Kind::dataCorrupted;
  std::vector<std::string> codingPath;
  std::string description;

  // The description followed by where it happened, e.g. "... (at rules[2].match.type)".
  std::string message() const;
};

// Mixes `value` into the hash `seed`; the one combiner of the core's and the model's hashes.
void hashCombine(std::size_t &seed, std::size_t value);

enum class Safety { safe, review, keep };
inline constexpr std::array<Safety, 3> allSafetyCases{Safety::safe, Safety::review, Safety::keep};
std::string_view rawValue(Safety safety);
std::optional<Safety> safetyFromRawValue(std::string_view raw);
// A coloured circle: green, yellow, red.
std::string_view emoji(Safety safety);

struct Rule {
  struct AnywhereSpec {
    std::string dirName;
    std::vector<std::string> siblingMarkers;
    std::vector<std::string> roots{"~"};
    std::optional<std::vector<std::string>> excludeUnder; // absent: the matcher's default list
    std::vector<std::string> excludeIfSibling;
    bool operator==(const AnywhereSpec &) const = default;
    std::size_t hashValue() const;
  };

  struct FilesSpec {
    std::vector<std::string> extensions; // lower case, without dot
    uint64_t minBytes = 0;
    std::vector<std::string> roots{"~"};
    std::optional<std::vector<std::string>> excludeUnder;
    bool operator==(const FilesSpec &) const = default;
    std::size_t hashValue() const;
  };

  struct Match {
    enum class Type { path, children, anywhere, files };
    struct Path {
      std::string path;
    };
    struct Children {
      std::string path;
      std::optional<std::string> namePattern;
    };
    std::variant<Path, Children, AnywhereSpec, FilesSpec> value;

    static Match path(std::string p) { return {Path{std::move(p)}}; }
    static Match children(std::string p, std::optional<std::string> pattern = std::nullopt) {
      return {Children{std::move(p), std::move(pattern)}};
    }
    static Match anywhere(AnywhereSpec spec) { return {std::move(spec)}; }
    static Match files(FilesSpec spec) { return {std::move(spec)}; }

    Type type() const { return static_cast<Type>(value.index()); }
    const Path *asPath() const { return std::get_if<Path>(&value); }
    const Children *asChildren() const { return std::get_if<Children>(&value); }
    const AnywhereSpec *asAnywhere() const { return std::get_if<AnywhereSpec>(&value); }
    const FilesSpec *asFiles() const { return std::get_if<FilesSpec>(&value); }
  };

  struct Action {
    enum class Kind { trash, command, app, none, offload };
    Kind type = Kind::trash;
    std::optional<std::string> id; // a built-in tool action, with `command`
    std::optional<LocalizedText> hint;
    bool operator==(const Action &) const = default;
    std::size_t hashValue() const;
  };

  std::string id;
  LocalizedText title;
  std::optional<LocalizedText> explain;
  std::string category;
  Safety safety = Safety::review;
  std::optional<bool> regenerates;
  Match match;
  Action action;
  std::optional<int64_t> minAgeDays; // absent, 0 or negative: no age limit
  std::optional<int64_t> keepNewest; // children rules: this many newest folders are spared
};

inline constexpr std::array<Rule::Action::Kind, 5> allActionKindCases{
    Rule::Action::Kind::trash, Rule::Action::Kind::command, Rule::Action::Kind::app,
    Rule::Action::Kind::none, Rule::Action::Kind::offload};
std::string_view rawValue(Rule::Action::Kind kind);
std::optional<Rule::Action::Kind> actionKindFromRawValue(std::string_view raw);

// The rule texts of one language, folded into a catalog under `language`.
struct RuleTranslations {
  struct Entry {
    std::optional<std::string> title, explain, hint;
    bool operator==(const Entry &) const = default;
  };
  std::string language;
  std::map<std::string, Entry> rules;

  // The file names tried for one preferred tag, in order ("en" and "fr" left out).
  static std::vector<std::string> candidates(const std::string &preferredLanguage);
  // The first translation found for the preferred languages; the search stops at the first
  // English or French preference.
  static std::optional<RuleTranslations>
  select(const std::vector<std::string> &preferredLanguages,
         const std::map<std::string, RuleTranslations> &translations);
  // The same choice over the "rules-l10n" folder of the resources; unreadable or malformed
  // files are passed over.
  static std::optional<RuleTranslations> bundled(const std::vector<std::string> &preferredLanguages,
                                                 const std::string &resources);
  static std::optional<RuleTranslations>
  bundled(const std::vector<std::string> &preferredLanguages);
};

// Why a catalog file gave no catalog.
struct CatalogError {
  enum class Kind { fileNotFound, readFailed, decodingFailed };
  Kind kind = Kind::fileNotFound;
  std::string path;
  int errorNumber = 0;
  DecodingError decoding; // for decodingFailed
  std::string message() const;
};

struct RuleCatalog {
  int64_t version = 0;
  std::optional<std::string> updated;
  std::vector<Rule> rules; // in priority order

  // Reads and decodes a catalog file; no translation is applied.
  static Expected<RuleCatalog, CatalogError> load(const std::string &path);
  // The shipped catalog (resources/rules.json) with the translation for the preferred languages.
  static Expected<RuleCatalog, CatalogError> bundled(const std::vector<std::string> &preferred,
                                                     const std::string &resources);
  static Expected<RuleCatalog, CatalogError> bundled(const std::vector<std::string> &preferred);
  static std::optional<RuleCatalog> loadBundled(const std::vector<std::string> &preferred);
  // A copy whose rule texts carry the translation's texts under its language.
  static RuleCatalog translated(const RuleCatalog &catalog,
                                const std::optional<RuleTranslations> &translation);
};

// One rule applied to one scan-tree node.
struct RuleMatch {
  Rule rule;
  int64_t node = 0;
};

// JSON forms. decodeJSON is strict and all or nothing; encodeJSON writes what decodes back to
// the same value (texts always as objects, defaults written out, absent options omitted).
// Defined for LocalizedText, Safety, Rule::Action::Kind, Rule::Action, Rule::AnywhereSpec,
// Rule::FilesSpec, Rule::Match, Rule, RuleCatalog, RuleTranslations.
template <class T> Expected<T, DecodingError> decodeJSON(const nlohmann::json &json);
// Parses the text first; a syntax error is a dataCorrupted error.
template <class T> Expected<T, DecodingError> decodeJSONText(std::string_view text);
nlohmann::ordered_json encodeJSON(const LocalizedText &value);
nlohmann::ordered_json encodeJSON(Safety value);
nlohmann::ordered_json encodeJSON(Rule::Action::Kind value);
nlohmann::ordered_json encodeJSON(const Rule::Action &value);
nlohmann::ordered_json encodeJSON(const Rule::AnywhereSpec &value);
nlohmann::ordered_json encodeJSON(const Rule::FilesSpec &value);
nlohmann::ordered_json encodeJSON(const Rule::Match &value);
nlohmann::ordered_json encodeJSON(const Rule &value);
nlohmann::ordered_json encodeJSON(const RuleCatalog &value);
nlohmann::ordered_json encodeJSON(const RuleTranslations &value);

} // namespace baylark

template <> struct std::hash<baylark::Rule::AnywhereSpec> {
  std::size_t operator()(const baylark::Rule::AnywhereSpec &s) const { return s.hashValue(); }
};
template <> struct std::hash<baylark::Rule::FilesSpec> {
  std::size_t operator()(const baylark::Rule::FilesSpec &s) const { return s.hashValue(); }
};
template <> struct std::hash<baylark::Rule::Action> {
  std::size_t operator()(const baylark::Rule::Action &a) const { return a.hashValue(); }
};
