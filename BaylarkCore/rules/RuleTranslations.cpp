/*
 * Loads the rule catalog from JSON and settles in which language its texts are shown.
 * RuleCatalog::bundled loads rules.json, looks for one translation that suits the preferred
 * languages and hands both to translated, which adds the translated texts to a copy of the
 * catalog. Which text is shown is decided only later, when LocalizedText::resolve goes through the
 * preferences it is given. A missing or undecodable translation is no error and leaves the
 * catalog's own texts, while a catalog that cannot be loaded comes back as a CatalogError.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "Rule.h"
#include "TextSplit.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

std::string join(const std::vector<std::string> &parts, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0)
      result += '-';
    result += parts[i];
  }
  return result;
}

bool isTraditionalChineseRegion(const std::vector<std::string> &parts) {
  return parts.size() == 2 && parts[0] == "zh" &&
         (parts[1] == "TW" || parts[1] == "HK" || parts[1] == "MO");
}

// "de_AT.UTF-8@euro" -> "de-AT"; C and POSIX name no language.
std::optional<std::string> languageTagOfLocale(std::string locale) {
  if (const auto at = locale.find('@'); at != std::string::npos)
    locale.erase(at);
  if (const auto dot = locale.find('.'); dot != std::string::npos)
    locale.erase(dot);
  for (char &c : locale)
    if (c == '_')
      c = '-';
  // Tested only after the encoding is cut off, so C.UTF-8 names no language either.
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return std::nullopt;
  // Locale names carry no script; the desktop's language list names Simplified Chinese as
  // zh-Hans, so the regions that write it get the script (Traditional regions already resolve).
  if (locale == "zh")
    return "zh-Hans";
  if (locale == "zh-CN" || locale == "zh-SG")
    return "zh-Hans-" + locale.substr(3);
  return locale;
}

// Unreadable and undecodable files look alike to the caller, which goes on to its next candidate.
std::optional<RuleTranslations> readTranslationFile(const std::string &path) {
  const auto text = readWholeFile(path, nullptr, defaultReadLimit, FinalLink::follow);
  if (!text)
    return std::nullopt;
  auto decoded = decodeJSONText<RuleTranslations>(*text);
  if (!decoded)
    return std::nullopt;
  return std::move(decoded).value();
}

// The first candidate with a translation wins, in order of preference. For de-AT, fr, es with no
// German translation, it tries de-AT and de, then stops at fr and leaves the catalog's texts; es
// is not tried. A regional fr-CA translation is still looked up before that stop.
template <class Lookup>
std::optional<RuleTranslations> chooseTranslation(const std::vector<std::string> &preferred,
                                                  Lookup lookup) {
  for (const auto &language : preferred) {
    for (const auto &candidate : RuleTranslations::candidates(language))
      if (auto found = lookup(candidate))
        return found;
    // English and French texts live in the catalog itself: a later preference never overrides.
    if (language.rfind("en", 0) == 0 || language.rfind("fr", 0) == 0)
      return std::nullopt;
  }
  return std::nullopt;
}

} // namespace

// Shortens each tag from the right until a key fits: pt-BR tries pt-BR, then pt. For zh-TW the
// order is zh-TW, zh-Hant-TW, zh-Hant, zh, so a Traditional text beats a plain zh one. After the
// last preference comes English, then the smallest key, and an empty string when there are no
// texts at all.
std::string LocalizedText::resolve(const std::vector<std::string> &preferredLanguages) const {
  const auto lookup = [this](const std::string &key) -> const std::string * {
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  };
  for (std::string tag : preferredLanguages) {
    for (char &c : tag)
      if (c == '_')
        c = '-';
    auto parts = splitDroppingEmpty(tag, '-');
    while (!parts.empty()) {
      if (const auto *text = lookup(join(parts, parts.size())))
        return *text;
      if (isTraditionalChineseRegion(parts)) {
        if (const auto *text = lookup("zh-Hant-" + parts[1]))
          return *text;
        if (const auto *text = lookup("zh-Hant"))
          return *text;
      }
      parts.pop_back();
    }
  }
  if (const auto *text = lookup("en"))
    return *text;
  // Deterministic "any text": the smallest language key.
  return values.empty() ? std::string() : values.begin()->second;
}

std::string LocalizedText::localized() const { return resolve(preferredLanguages()); }

// Builds the list from LANGUAGE first and then from one locale variable, dropping repeats:
// LANGUAGE=de_AT:en with LANG=de_AT.UTF-8 gives de-AT, en.
std::vector<std::string> preferredLanguages() {
  std::vector<std::string> result;
  const auto add = [&result](const std::string &locale) {
    const auto tag = languageTagOfLocale(locale);
    if (tag && std::find(result.begin(), result.end(), *tag) == result.end())
      result.push_back(*tag);
  };
  if (const char *list = std::getenv("LANGUAGE"); list && *list)
    for (const auto &entry : splitDroppingEmpty(list, ':'))
      add(entry);
  // The first variable that is set and not empty decides, even when it names no language: with
  // LC_ALL=C, LANG is not consulted.
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char *value = std::getenv(variable); value && *value) {
      add(value);
      break;
    }
  }
  return result;
}

// Lists the keys to try, most exact first: zh-TW gives zh-TW, zh-Hant-TW, zh-Hant, zh-TW, zh. A
// repeat only costs a second lookup. Underscores are not converted here, so the tag must come with
// hyphens, as preferredLanguages delivers it.
std::vector<std::string> RuleTranslations::candidates(const std::string &preferredLanguage) {
  const std::string &language = preferredLanguage;
  const auto parts = splitKeepingEmpty(language, '-');
  std::vector<std::string> all{language};
  if (isTraditionalChineseRegion(parts)) {
    all.push_back("zh-Hant-" + parts[1]);
    all.push_back("zh-Hant");
  }
  all.push_back(parts.size() <= 2 ? language : join(parts, 2));
  all.push_back(language.substr(0, 2));
  std::vector<std::string> result;
  // Only the bare codes go; a regional en-GB stays a candidate.
  for (auto &candidate : all)
    if (candidate != "en" && candidate != "fr")
      result.push_back(std::move(candidate));
  return result;
}

std::optional<RuleTranslations>
RuleTranslations::select(const std::vector<std::string> &preferredLanguages,
                         const std::map<std::string, RuleTranslations> &translations) {
  return chooseTranslation(
      preferredLanguages,
      [&translations](const std::string &key) -> std::optional<RuleTranslations> {
        const auto it = translations.find(key);
        if (it == translations.end())
          return std::nullopt;
        return it->second;
      });
}

std::optional<RuleTranslations>
RuleTranslations::bundled(const std::vector<std::string> &preferredLanguages,
                          const std::string &resources) {
  return chooseTranslation(preferredLanguages, [&resources](const std::string &key) {
    // A preference such as "../x" must not reach outside the translations folder.
    if (key.empty() || key.find('/') != std::string::npos || key.front() == '.')
      return std::optional<RuleTranslations>();
    return readTranslationFile(resources + "/rules-l10n/" + key + ".json");
  });
}

std::optional<RuleTranslations>
RuleTranslations::bundled(const std::vector<std::string> &preferredLanguages) {
  return bundled(preferredLanguages, paths::resourcesFolder());
}

std::string CatalogError::message() const {
  switch (kind) {
  case Kind::fileNotFound:
    return "The file \"" + path + "\" couldn't be found.";
  case Kind::readFailed:
    return "The file \"" + path + "\" couldn't be read: " + std::strerror(errorNumber);
  case Kind::decodingFailed:
    return "The file \"" + path + "\" couldn't be decoded: " + decoding.message();
  }
  return {};
}

Expected<RuleCatalog, CatalogError> RuleCatalog::load(const std::string &path) {
  int error = 0;
  const auto text = readWholeFile(path, &error, defaultReadLimit, FinalLink::follow);
  if (!text) {
    // ENOENT alone counts as not found; other failures keep their error number for the message.
    const auto kind =
        error == ENOENT ? CatalogError::Kind::fileNotFound : CatalogError::Kind::readFailed;
    return CatalogError{kind, path, error, {}};
  }
  auto decoded = decodeJSONText<RuleCatalog>(*text);
  if (!decoded)
    return CatalogError{CatalogError::Kind::decodingFailed, path, 0, decoded.error()};
  return std::move(decoded).value();
}

Expected<RuleCatalog, CatalogError> RuleCatalog::bundled(const std::vector<std::string> &preferred,
                                                         const std::string &resources) {
  const std::string path = resources + "/rules.json";
  // stat follows links, so a link to a regular file passes, while a folder of that name is
  // reported as not found instead of as a read error.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return CatalogError{CatalogError::Kind::fileNotFound, path, ENOENT, {}};
  auto catalog = load(path);
  if (!catalog)
    return catalog;
  return translated(*catalog, RuleTranslations::bundled(preferred, resources));
}

Expected<RuleCatalog, CatalogError>
RuleCatalog::bundled(const std::vector<std::string> &preferred) {
  return bundled(preferred, paths::resourcesFolder());
}

std::optional<RuleCatalog> RuleCatalog::loadBundled(const std::vector<std::string> &preferred) {
  auto catalog = bundled(preferred);
  if (!catalog)
    return std::nullopt;
  return std::move(catalog).value();
}

// Matches by rule id: rules without an entry keep their texts, and other languages stay beside the
// new one. The key is the language named inside the translation, not the file name or map key that
// found it.
RuleCatalog RuleCatalog::translated(const RuleCatalog &catalog,
                                    const std::optional<RuleTranslations> &translation) {
  if (!translation)
    return catalog;
  RuleCatalog result = catalog;
  const std::string &language = translation->language;
  for (auto &rule : result.rules) {
    const auto it = translation->rules.find(rule.id);
    if (it == translation->rules.end())
      continue;
    const auto &entry = it->second;
    // An empty title would hide the catalog's own text, since resolve takes a key that is present
    // without looking at its value.
    if (entry.title && !entry.title->empty())
      rule.title.values[language] = *entry.title;
    if (rule.explain) {
      if (entry.explain && !entry.explain->empty())
        rule.explain->values[language] = *entry.explain;
    } else if (entry.explain) {
      // A rule without an explanation gets one in this language alone, which resolve then returns
      // for other preferences too, as the smallest key.
      rule.explain = LocalizedText(std::map<std::string, std::string>{{language, *entry.explain}});
    }
    // A translation can reword a hint but not add one.
    if (rule.action.hint && entry.hint && !entry.hint->empty())
      rule.action.hint->values[language] = *entry.hint;
  }
  return result;
}

} // namespace baylark
