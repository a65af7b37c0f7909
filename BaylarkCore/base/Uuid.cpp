/*
 * Makes random UUIDs and brings given ones to one spelling, so that the two can be compared as
 * plain strings. The functions share no state.
 */
#include "Uuid.h"

#include <cctype>
#include <random>

namespace baylark::uuid {

std::string make() {
  std::random_device device;
  unsigned char bytes[16];
  for (auto &byte : bytes)
    byte = static_cast<unsigned char>(device());
  // Only the high four bits change, 0xAB becoming 0x4B, so the third group starts with 4. The next
  // line leaves 8, 9, A or B at the start of the fourth.
  bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
  bytes[8] = (bytes[8] & 0x3F) | 0x80; // RFC 4122 variant
  static const char hex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, at the
    // positions canonical() expects: 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      id += '-';
    id += hex[bytes[i] >> 4];
    id += hex[bytes[i] & 15];
  }
  return id;
}

std::optional<std::string> canonical(const std::string &text) {
  if (text.size() != 36)
    return std::nullopt;
  std::string id = text;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (id[i] != '-')
        return std::nullopt;
    } else if (!std::isxdigit(static_cast<unsigned char>(id[i]))) {
      // The casts to unsigned char are needed because the ctype functions are undefined for
      // negative values. Version and variant digits are not checked here.
      return std::nullopt;
    } else {
      id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
    }
  }
  return id;
}

} // namespace baylark::uuid
