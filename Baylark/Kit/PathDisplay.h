#pragma once
#include <cstddef>
#include <string>

namespace baylark {

// A path as the screens show it: the home folder written as "~". Only the path's own start is
// replaced, and only at a component boundary ("/home/bob2" and "/mnt/backup/home/bob" stay
// as they are). Linux has no data-volume alias, so nothing else is taken off.
std::string displayPath(const std::string &path, const std::string &home);
// The same with the user's home folder.
std::string displayPath(const std::string &path);

// A name or path as one line of a row: every line break or other control character becomes "?"
// (as ls shows them), invalid UTF-8 becomes U+FFFD, and a text longer than `maxCharacters` code
// points keeps its start and its end around "…", so both ends of a long name stay readable.
std::string singleLine(const std::string &text, size_t maxCharacters = 240);

} // namespace baylark
