#pragma once
#include <cstdint>
#include <string>

namespace baylark {

// The one byte-count formatter of every screen, the tray panel, notifications and the widget.
// Decimal units (kB = 1000 bytes) with at most three significant digits.
namespace Bytes {

// The user's locale name from LC_ALL, LC_NUMERIC or LANG (never the process-global locale),
// "C" when none is set.
std::string userLocale();

// "999 bytes", "1.5 kB", "999 kB", "1 MB", "2,000 PB" in en_US; "1,5 kB", "2.000 PB" in de_DE.
// Separators and grouping come from the named locale; C, POSIX and unknown locales read as
// English. Safe from any thread.
std::string format(uint64_t bytes, const std::string &locale = userLocale());

} // namespace Bytes
} // namespace baylark
