#pragma once
#include <optional>
#include <string>
#include <vector>

namespace baylark {

// Translations of the core's own English texts. A table is a folder of the resources holding
// one "<language>.json" per language, each an object from the English text to its translation.
// The first preferred language (full tag, then shorter tags) that has a file picks it; an
// English preference ends the search, since English texts are their own keys.
std::optional<std::string> lookupString(const std::string &table, const std::string &english,
                                        const std::vector<std::string> &preferredLanguages);

// The translation, or the English text itself.
std::string localizedString(const std::string &table, const std::string &english,
                            const std::vector<std::string> &preferredLanguages);

// `pattern` with each placeholder ("%@" for a text, "%lld" for a count) replaced by the next of
// `values`, in reading order. A placeholder without a value stays as written; the values
// themselves are never read as placeholders.
std::string fillPlaceholders(const std::string &pattern, const std::vector<std::string> &values);

// The translation of a key holding placeholders ("%@" for a text, "%lld" for a count), with the
// arguments put in their places in order. A placeholder without an argument stays as written;
// the arguments themselves are never read as placeholders.
std::string localizedFormat(const std::string &table, const std::string &english,
                            const std::vector<std::string> &arguments,
                            const std::vector<std::string> &preferredLanguages);

} // namespace baylark
