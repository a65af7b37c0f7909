#pragma once
#include <cstdint>
#include <optional>
#include <string>

// What the engines' swaps are known by: the temporary names each engine makes, and the process
// that made a swap, told from any other.
namespace baylark::swapLedger {

// The engines' temporary names, each in the one form its engine makes: the clone engine's
// ".baylark-clone-" and 8 hexadecimal digits; the compression engine's "." NAME ".baylark-", 1 to 8
// lower-case hexadecimal digits and ".tmp", or ".baylark-" UUID ".tmp" where NAME is too long for
// that. A run acts on no other name, so that a user's file named like one is never taken for it.
inline constexpr const char *clonePrefix = ".baylark-clone-";
std::string newCloneName();
bool isCloneName(const std::string &name);
std::string newCompressionName(const std::string &original);
bool isCompressionName(const std::string &name);
// The name a compression temporary name was made for; nothing for the UUID form.
std::optional<std::string> compressionOriginalOf(const std::string &name);
// `temporary` is a name an engine makes for a file named `original`.
bool isTemporaryNameFor(const std::string &temporary, const std::string &original);

// What tells this boot from any other.
std::string bootId();
// When the process `pid` started, in clock ticks since boot; nothing when there is none.
std::optional<uint64_t> startTicks(int32_t pid);
// The process `pid` that started at `started` in the boot `boot` still runs: a pid is reused, its
// start is not.
bool isAlive(int32_t pid, uint64_t started, const std::string &boot);
// Some process, of any user, has the pid.
bool processExists(int32_t pid);

} // namespace baylark::swapLedger
