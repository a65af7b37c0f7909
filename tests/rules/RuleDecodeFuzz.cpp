// libFuzzer harness for the catalog and translation decoders; not part of the CMake build.
// Build and run from the repository root (clang-14 and libclang-rt-14-dev):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -IBaylarkCore -I. \
//     tests/rules/RuleDecodeFuzz.cpp BaylarkCore/Rule.cpp BaylarkCore/RuleTranslations.cpp \
//     BaylarkCore/platform/AtomicFile.cpp BaylarkCore/platform/Paths.cpp -o /tmp/rule-fuzz
//   /tmp/rule-fuzz -max_total_time=300 -max_len=4096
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
