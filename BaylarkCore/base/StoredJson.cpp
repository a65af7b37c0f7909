#include "StoredJson.h"

namespace baylark {

std::optional<std::string> storedJsonText(const nlohmann::json &value) {
  std::string text;
  try {
    text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
  // Every "/" of this output lies inside a string, where "\/" is its escaped form.
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '/')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

} // namespace baylark
