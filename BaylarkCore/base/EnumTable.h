#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "LocalizedText.h"

namespace baylark {

// One case of an enum: the raw value stored in files and, where the case is shown, its English
// and French labels.
template <class E> struct EnumCase {
  E value;
  std::string_view raw;
  std::string_view english = {};
  std::string_view french = {};
};

// An enum's cases in one list, read both ways: raw value and label by case, case by raw value.
// Every case appears once; a case missing from the table reads as the last row.
template <class E, std::size_t N> class EnumTable {
public:
  constexpr explicit EnumTable(std::array<EnumCase<E>, N> cases) : cases_(cases) {}

  constexpr const EnumCase<E> &row(E value) const {
    for (const EnumCase<E> &c : cases_)
      if (c.value == value)
        return c;
    return cases_.back();
  }
  constexpr std::string_view rawValue(E value) const { return row(value).raw; }
  // Nothing for a text that names no case.
  constexpr std::optional<E> fromRawValue(std::string_view raw) const {
    for (const EnumCase<E> &c : cases_)
      if (c.raw == raw)
        return c.value;
    return std::nullopt;
  }
  LocalizedText label(E value) const {
    const EnumCase<E> &c = row(value);
    return {{"en", std::string(c.english)}, {"fr", std::string(c.french)}};
  }
  constexpr const std::array<EnumCase<E>, N> &cases() const { return cases_; }
  // Every case, in table order.
  constexpr std::array<E, N> values() const {
    std::array<E, N> all{};
    for (std::size_t i = 0; i < N; ++i)
      all[i] = cases_[i].value;
    return all;
  }

private:
  std::array<EnumCase<E>, N> cases_;
};

} // namespace baylark
