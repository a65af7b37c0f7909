#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace baylark {

// The scheme and host of a link exactly as written: no lower-casing and no percent-decoding,
// so that "BAYLARK://trends" or "baylark://tr%65nds" are not the application's links.
struct DeepLink {
  std::optional<std::string> scheme; // none when the text has no valid scheme
  std::optional<std::string> host;   // none without "//" authority; may be empty

  static DeepLink parse(std::string_view text);
};

} // namespace baylark
