/*
 * Builds a small constexpr table and checks it in both directions, from value to raw string and
 * back, partly at run time and partly at compile time.
 */
#include <gtest/gtest.h>

#include "EnumTable.h"

using namespace baylark;

namespace {

enum class Fruit { apple, pear, plum };
constexpr EnumTable fruits(std::to_array<EnumCase<Fruit>>({
    {Fruit::apple, "apple", "Apple", "Pomme"},
    {Fruit::pear, "pear", "Pear", "Poire"},
    {Fruit::plum, "plum"},
}));

} // namespace

TEST(EnumTable, RawValuesReadBothWaysAndLabelsCarryBothLanguages) {
  for (const EnumCase<Fruit> &c : fruits.cases()) {
    EXPECT_EQ(fruits.rawValue(c.value), c.raw);
    EXPECT_EQ(fruits.fromRawValue(c.raw), c.value);
  }
  // These assertions also hold the lookups to being usable in constant expressions.
  static_assert(fruits.rawValue(Fruit::pear) == "pear");
  static_assert(fruits.fromRawValue("plum") == Fruit::plum);
  static_assert(fruits.values() == std::array{Fruit::apple, Fruit::pear, Fruit::plum});
  EXPECT_EQ(fruits.fromRawValue("Apple"), std::nullopt); // raw values are exact
  EXPECT_EQ(fruits.fromRawValue(""), std::nullopt);
  EXPECT_EQ(fruits.label(Fruit::pear), (LocalizedText{{"en", "Pear"}, {"fr", "Poire"}}));
  // The plum row gives no labels, so both languages are present with empty text.
  EXPECT_EQ(fruits.label(Fruit::plum), (LocalizedText{{"en", ""}, {"fr", ""}}));
}
