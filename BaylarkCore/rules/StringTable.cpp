/*
 * Finds a translation by turning each preferred language into file names, longest tag first, and
 * reading the first file that opens. localizedString falls back to the English key when the lookup
 * yields nothing, and localizedFormat then fills placeholders in whichever text came back. No
 * table is cached, so a lookup that gets as far as a file reads and parses it again.
 */
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "JsonFields.h"
#include "TextSplit.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

std::vector<std::string> tagParts(std::string tag) {
  std::replace(tag.begin(), tag.end(), '_', '-');
  return splitDroppingEmpty(tag, '-');
}

std::string joined(const std::vector<std::string> &parts, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += (i ? "-" : "") + parts[i];
  return text;
}

// Language tags come from the environment: only plain tag characters may name a file.
bool isPlainTag(const std::string &tag) {
  // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
  for (const char c : tag)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
      return false;
  return !tag.empty();
}

} // namespace

std::optional<std::string> lookupString(const std::string &table, const std::string &english,
                                        const std::vector<std::string> &preferredLanguages) {
  const std::string folder = paths::resourcesFolder() + "/" + table + "/";
  for (const std::string &preferred : preferredLanguages) {
    const std::vector<std::string> parts = tagParts(preferred);
    for (size_t count = parts.size(); count > 0; --count) {
      const std::string tag = joined(parts, count);
      // "en-GB" tries its own file first, then shortens to "en" and stops, so later preferences
      // are not consulted.
      if (tag == "en")
        return std::nullopt;
      // With "de_DE.UTF-8", "de-DE-UTF-8" style tags containing the dot are skipped until "de" is
      // left.
      if (!isPlainTag(tag))
        continue;
      const std::optional<std::string> text =
          readWholeFile(folder + tag + ".json", nullptr, defaultReadLimit, FinalLink::follow);
      if (!text)
        continue;
      // The first readable file is final, even without this key. Parsing with exceptions off gives
      // a discarded value for malformed JSON instead of throwing.
      return json_fields::stringAt(nlohmann::json::parse(*text, nullptr, false), english);
    }
  }
  return std::nullopt;
}

std::string localizedString(const std::string &table, const std::string &english,
                            const std::vector<std::string> &preferredLanguages) {
  return lookupString(table, english, preferredLanguages).value_or(english);
}

std::string fillPlaceholders(const std::string &pattern, const std::vector<std::string> &values) {
  std::string text;
  size_t next = 0;
  for (size_t at = 0; at < pattern.size();) {
    // compare clamps to the text left, so a lone "%" at the end simply does not match.
    const bool isText = pattern.compare(at, 2, "%@") == 0;
    const bool isCount = pattern.compare(at, 4, "%lld") == 0;
    if ((isText || isCount) && next < values.size()) {
      text += values[next++];
      at += isText ? 2 : 4;
      continue;
    }
    text += pattern[at++];
  }
  return text;
}

std::string localizedFormat(const std::string &table, const std::string &english,
                            const std::vector<std::string> &arguments,
                            const std::vector<std::string> &preferredLanguages) {
  return fillPlaceholders(localizedString(table, english, preferredLanguages), arguments);
}

} // namespace baylark
