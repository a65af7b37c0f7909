/*
 * Checks the exact layout of stored JSON text and that strings with invalid UTF-8 yield no text.
 */
#include <gtest/gtest.h>

#include "StoredJson.h"

using baylark::storedJsonText;
using nlohmann::json;

TEST(StoredJson, SortedIndentedWithEveryslashEscaped) {
  const json value = {{"b", "/home/ann"}, {"a", 1}};
  EXPECT_EQ(*storedJsonText(value), "{\n  \"a\": 1,\n  \"b\": \"\\/home\\/ann\"\n}");
  EXPECT_EQ(json::parse(*storedJsonText(value)), value);
}

TEST(StoredJson, TextThatIsNotUtf8IsRefusedNotChanged) {
  EXPECT_FALSE(storedJsonText(json{{"path", std::string("/tmp/caf\xE9")}}));
  // These three bytes would encode the surrogate U+D800, which UTF-8 forbids.
  EXPECT_FALSE(storedJsonText(json::array({std::string("\xED\xA0\x80")})));
  EXPECT_TRUE(storedJsonText(json{{"path", "/tmp/caf\xC3\xA9"}}));
}
