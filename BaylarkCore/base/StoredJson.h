#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace baylark {

// The one encoding of the JSON files the core stores (journal, hibernation records): sorted
// keys, two-space indent, every "/" escaped as "\/". Nothing when a string is not UTF-8: these
// files name paths, and a path with a replaced byte would name another file, so such a value is
// refused rather than stored changed.
std::optional<std::string> storedJsonText(const nlohmann::json &value);

} // namespace baylark
