// Fuzz harness for the catalog and translation decoders, built with -DBL_BUILD_FUZZ=ON:
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBL_BUILD_FUZZ=ON -DBL_SANITIZE=address
//   cmake --build build-fuzz --target rule_decode_fuzz
//   build-fuzz/tests/rules/rule_decode_fuzz -max_total_time=300 -max_len=4096
// With g++ the same target replays the files named on its command line.
// Every input must decode or fail with an error value; whatever decodes must encode to JSON
// that decodes back to the same encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Rule.h"

namespace {

template <class T> void roundTrip(std::string_view text) {
  const auto decoded = baylark::decodeJSONText<T>(text);
  if (!decoded) {
    (void)decoded.error().message();
    return;
  }
  const auto encoded = baylark::encodeJSON(*decoded);
  const auto again = baylark::decodeJSONText<T>(encoded.dump());
  if (!again || baylark::encodeJSON(*again) != encoded)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  roundTrip<baylark::RuleCatalog>(text);
  roundTrip<baylark::Rule>(text);
  roundTrip<baylark::Rule::Match>(text);
  roundTrip<baylark::RuleTranslations>(text);
  roundTrip<baylark::LocalizedText>(text);
  const auto text2 = baylark::decodeJSONText<baylark::LocalizedText>(text);
  if (text2)
    (void)text2->resolve({"zh-HK", "de_AT", "--", ""});
  return 0;
}
