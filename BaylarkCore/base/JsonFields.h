#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "IsoDate.h"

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

// The text at `key` of an object; nothing when it is no object, the key is missing or holds
// anything but a string. Never throws: for what another program printed.
inline std::optional<std::string> stringAt(const nlohmann::json &object, const std::string &key) {
  if (!object.is_object())
    return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

// A stored field: its JSON key and its member. A record lists its fields once, in a tuple of
// these; putFields writes and readFields reads them key by key in that order. A type with a JSON
// form of its own gets putValue/readValue overloads beside it, found by argument lookup.
template <typename Owner, typename Value> struct Field {
  const char *key;
  Value Owner::*member;
};
template <typename Owner, typename Value>
Field(const char *, Value Owner::*) -> Field<Owner, Value>;

template <typename T> void putValue(nlohmann::json &object, const char *key, const T &value) {
  object[key] = value;
}
template <typename T>
void putValue(nlohmann::json &object, const char *key, const std::optional<T> &value) {
  putOptional(object, key, value);
}

// A missing key or a value of the wrong type throws; an optional reads as optionalAt does.
template <typename T> void readValue(const nlohmann::json &object, const char *key, T &value) {
  value = object.at(key).get<T>();
}
template <typename T>
void readValue(const nlohmann::json &object, const char *key, std::optional<T> &value) {
  value = optionalAt<T>(object, key);
}

template <typename Owner, typename... Value>
void putFields(nlohmann::json &object, const Owner &record,
               const std::tuple<Field<Owner, Value>...> &fields) {
  object = nlohmann::json::object();
  std::apply(
      [&](const auto &...field) { (putValue(object, field.key, record.*field.member), ...); },
      fields);
}

template <typename Owner, typename... Value>
void readFields(const nlohmann::json &object, Owner &record,
                const std::tuple<Field<Owner, Value>...> &fields) {
  std::apply(
      [&](const auto &...field) { (readValue(object, field.key, record.*field.member), ...); },
      fields);
}

// The value at `key`, or null where there is none (also when `object` is no object).
inline const nlohmann::json &valueAt(const nlohmann::json &object, const char *key) {
  static const nlohmann::json none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// A whole number of at least zero, else nothing (negative numbers parse as signed integers and
// fractions as floats).
inline std::optional<uint64_t> unsignedNumber(const nlohmann::json &value) {
  if (!value.is_number_unsigned())
    return std::nullopt;
  return value.get<uint64_t>();
}

// A date as we write it, else nothing.
inline std::optional<int64_t> writtenDate(const nlohmann::json &value) {
  if (!value.is_string())
    return std::nullopt;
  return parseWrittenIsoDate(value.get<std::string>());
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
