#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace baylark {

class AppModel;

// What the home and onboarding screens need to word a text: the user's preferred languages for
// the "Localizable" table and the locale of numbers and byte counts.
struct TextContext {
  std::vector<std::string> languages{"en"};
  std::string locale = "en_US.UTF-8";

  // The English key's translation, or the key itself.
  std::string text(const std::string &english) const;
  // The translation with each "%lld" or "%@" replaced by the next value, in order.
  std::string format(const std::string &english, const std::vector<std::string> &values) const;
  std::string bytes(uint64_t count) const;
  // A whole percentage in the locale's form: "15%" in English.
  std::string percent(double share) const;
  // How long ago `date` was, in words: "3 hours ago", "yesterday", "in 2 days".
  std::string relativeDate(double date, double now) const;
};

// The wording of the model's user: their preferred languages and this session's locale; English
// without a model.
TextContext userTextContext(const AppModel *model);

} // namespace baylark
