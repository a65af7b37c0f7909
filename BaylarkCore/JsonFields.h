#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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

// An object of counts by case name, such as {"inUse": 2}. `fail`, which does not return, is
// called with the reason when the value is no object, a name `fromName` does not know, or a count
// that is not a 64-bit integer.
template <typename Enum, typename FromName, typename Fail>
std::map<Enum, int64_t> countsByName(const nlohmann::json &object, const FromName &fromName,
                                     const Fail &fail) {
  if (!object.is_object())
    fail("skip counts must be an object");
  std::map<Enum, int64_t> counts;
  for (const auto &[name, count] : object.items()) {
    const std::optional<Enum> value = fromName(name);
    if (!value)
      fail("unknown skip reason \"" + name + "\"");
    if (!count.is_number_integer() ||
        (count.is_number_unsigned() && count.template get<uint64_t>() > uint64_t(INT64_MAX)))
      fail("the count of \"" + name + "\" is not an integer");
    counts[*value] = count.template get<int64_t>();
  }
  return counts;
}

} // namespace baylark::json_fields
