#pragma once
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

// hashValue() lives in Rule.cpp; resolve(), localized() and preferredLanguages() in
// RuleTranslations.cpp, beside the catalog's own language choice.
namespace baylark {

// A text per language tag ("en", "fr", "zh-Hant"...). A plain JSON string is English.
struct LocalizedText {
  std::map<std::string, std::string> values;

  LocalizedText() = default;
  explicit LocalizedText(std::map<std::string, std::string> v) : values(std::move(v)) {}
  LocalizedText(std::initializer_list<std::pair<const std::string, std::string>> entries)
      : values(entries) {}
  static LocalizedText english(std::string text) {
    return LocalizedText({{"en", std::move(text)}});
  }

  bool operator==(const LocalizedText &) const = default;
  std::size_t hashValue() const;

  // The text for the preferred language tags, best first: full tag, shorter tags, Traditional
  // Chinese forms, then English, then the text under the smallest language key, else "".
  std::string resolve(const std::vector<std::string> &preferredLanguages) const;
  // resolve() with the user's preferred languages (preferredLanguages()).
  std::string localized() const;
};

// The user's preferred languages as BCP 47 tags, from LANGUAGE, then the first set of LC_ALL,
// LC_MESSAGES and LANG; "_" is read as "-", codesets and modifiers are dropped, C/POSIX skipped.
std::vector<std::string> preferredLanguages();

} // namespace baylark

template <> struct std::hash<baylark::LocalizedText> {
  std::size_t operator()(const baylark::LocalizedText &t) const { return t.hashValue(); }
};
