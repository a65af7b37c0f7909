#pragma once
#include <nlohmann/json.hpp>
#include <optional>

namespace baylark::json_fields {

// An absent optional writes no key at all (no null).
template <typename T>
void putOptional(nlohmann::json &object, const char *key, const std::optional<T> &value) {
  if (value)
    object[key] = *value;
}

// A missing key and null both read as absent; a value of the wrong type throws.
template <typename T> std::optional<T> optionalAt(const nlohmann::json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return std::nullopt;
  return it->get<T>();
}

} // namespace baylark::json_fields
