/*
 * Makes and recognises the temporary names of two swap engines, and tells a process from a later
 * one with the same pid. Both sides of the naming share the constants below, so changing a marker,
 * suffix or digit count also changes which existing files are recognised. Recognition goes by the
 * text of the name and touches no file. For processes, bootId and startTicks supply from /proc
 * what isAlive compares with the values it is given.
 */
#include "SwapNames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <sstream>
#include <string_view>

#include "Uuid.h"
#include "platform/AtomicFile.h"

namespace baylark::swapLedger {

namespace {

constexpr const char *compressionMarker = ".baylark-";
constexpr const char *compressionSuffix = ".tmp";
constexpr size_t nameLimit = 256;
constexpr size_t cloneDigits = 8;
constexpr size_t compressionDigits = 8;

bool isOneName(const std::string &name) {
  // The explicit length 2 keeps the NUL in the set; without it the literal would end after the
  // slash and a name with a NUL inside would pass.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool allHex(std::string_view text, bool lowerOnly) {
  return std::all_of(text.begin(), text.end(), [lowerOnly](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
           (!lowerOnly && c >= 'A' && c <= 'F');
  });
}

// ".baylark-" UUID ".tmp".
bool isUuidForm(const std::string &name) {
  const std::string marker = compressionMarker, suffix = compressionSuffix;
  return name.size() == marker.size() + 36 + suffix.size() && name.starts_with(marker) &&
         name.ends_with(suffix) && uuid::canonical(name.substr(marker.size(), 36)).has_value();
}

// The short form's longest name for `original`: the UUID form stands in where it reaches the limit.
bool needsUuidForm(const std::string &original) {
  // The fixed parts take 1 + 9 + 8 + 4 = 22 bytes, so originals of 234 bytes and more may get the
  // UUID form, while 233 gives at most 255 and fits.
  return 1 + original.size() + std::strlen(compressionMarker) + compressionDigits +
             std::strlen(compressionSuffix) >=
         nameLimit;
}

} // namespace

std::string newCloneName() { return clonePrefix + uuid::make().substr(0, cloneDigits); }

bool isCloneName(const std::string &name) {
  const std::string prefix = clonePrefix;
  return name.size() == prefix.size() + cloneDigits && name.starts_with(prefix) &&
         allHex(std::string_view(name).substr(prefix.size()), false);
}

std::string newCompressionName(const std::string &original) {
  // One generator for each thread, so concurrent calls share no unguarded state.
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::ostringstream hex;
  hex << std::hex << static_cast<uint32_t>(generator());
  std::string name = "." + original + compressionMarker + hex.str() + compressionSuffix;
  // Judged by the digits really written: an original of 234 bytes still fits with 7 digits (255 in
  // all) and takes the UUID form with 8.
  if (name.size() >= nameLimit)
    name = compressionMarker + uuid::make() + compressionSuffix;
  return name;
}

std::optional<std::string> compressionOriginalOf(const std::string &name) {
  const std::string marker = compressionMarker, suffix = compressionSuffix;
  if (name.empty() || name.size() >= nameLimit || name.front() != '.' || !name.ends_with(suffix))
    return std::nullopt;
  const size_t end = name.size() - suffix.size();
  // The last marker counts, since the original's own name may contain one. In
  // ".a.txt.baylark-1f.tmp" it stands at 6, the digits are "1f" and the original is "a.txt".
  const size_t at = name.rfind(marker, end);
  // Below 2 there is no room for a dot and at least one character of a name; the UUID form, with
  // its marker at 0, ends here.
  if (at == std::string::npos || at < 2)
    return std::nullopt;
  const std::string_view digits =
      std::string_view(name).substr(at + marker.size(), end - at - marker.size());
  // std::hex writes no leading zero.
  if (digits.empty() || digits.size() > compressionDigits || !allHex(digits, true) ||
      (digits.size() > 1 && digits.front() == '0'))
    return std::nullopt;
  std::string original = name.substr(1, at - 1);
  if (!isOneName(original))
    return std::nullopt;
  return original;
}

bool isCompressionName(const std::string &name) {
  return isUuidForm(name) || compressionOriginalOf(name).has_value();
}

bool isTemporaryNameFor(const std::string &temporary, const std::string &original) {
  if (!isOneName(original) || temporary == original)
    return false;
  // A clone name carries no trace of its original, so it fits any; the UUID form fits just those
  // originals long enough to need it.
  return isCloneName(temporary) || compressionOriginalOf(temporary) == original ||
         (isUuidForm(temporary) && needsUuidForm(original));
}

// What tells this boot and a process of it from any other: a pid is reused, its start is not.
std::string bootId() {
  static const std::string id = [] {
    auto text = readWholeFile("/proc/sys/kernel/random/boot_id", nullptr, 256);
    std::string value = text.value_or("");
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
      value.pop_back();
    return value;
  }();
  return id;
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot.
std::optional<uint64_t> startTicks(int32_t pid) {
  const auto stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat", nullptr, 4096);
  if (!stat)
    return std::nullopt;
  // The name in parentheses may hold blanks and parentheses: the fields start after the last ")".
  const size_t close = stat->rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  // Skips the parenthesis and the blank after it, to field 3; the loop then passes 19 blanks to
  // reach field 22.
  size_t at = close + 2;
  for (int field = 3; field < 22 && at < stat->size(); ++field) {
    at = stat->find(' ', at);
    if (at == std::string::npos)
      return std::nullopt;
    ++at;
  }
  // Text cut short lands in the catch as well: substr throws past the end and stoull throws when
  // it finds no digits.
  try {
    return std::stoull(stat->substr(at));
  } catch (...) {
    return std::nullopt;
  }
}

bool isAlive(int32_t pid, uint64_t started, const std::string &boot) {
  // A process that is gone has no start time, and an empty optional equals no number.
  return boot == bootId() && startTicks(pid) == started;
}

// Signal 0 is checked but not delivered, and EPERM means the process exists under another user.
// Zero and negative pids are refused first, because kill would take them for process groups.
bool processExists(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

} // namespace baylark::swapLedger
