/*
 * Checks, on plain strings, how XML references are decoded and how one attribute is read from the
 * text of a start tag.
 */
#include <gtest/gtest.h>

#include "platform/XmlText.h"

using namespace baylark;

TEST(XmlText, EntitiesAndCharacterReferencesDecode) {
  // Decimal 233 and hexadecimal E9 are the same character, the two bytes C3 A9 in UTF-8.
  // References that cannot be decoded stay as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a &amp; b", "a & b"},
      {"&lt;x&gt; &quot;q&quot; &apos;", "<x> \"q\" '"},
      {"caf&#233; caf&#xE9;", "caf\xC3\xA9 caf\xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xD800;", "\xEF\xBF\xBD"}, // a surrogate never becomes invalid UTF-8
      {"&bogus; &#; &#xZZ; &#0; & alone", "&bogus; &#; &#xZZ; &#0; & alone"},
      {"&#x110000;", "&#x110000;"},
      {"&amp;amp;", "&amp;"}, // decoded once
  };
  for (const auto &[text, decoded] : cases)
    EXPECT_EQ(decodeXmlEntities(text), decoded) << text;
}

TEST(XmlText, AttributeOfAStartTag) {
  const std::string tag = R"(bookmark href="file:///a&amp;b" added='2026' xhref="no")";
  EXPECT_EQ(xmlAttribute(tag, "href"), "file:///a&b");
  EXPECT_EQ(xmlAttribute(tag, "added"), "2026");
  EXPECT_EQ(xmlAttribute(tag, "ref"), std::nullopt); // only whole names match
  EXPECT_EQ(xmlAttribute(tag, "missing"), std::nullopt);
  // White space around the equals sign is allowed in XML.
  EXPECT_EQ(xmlAttribute("a x = \"1\"", "x"), "1");
}
