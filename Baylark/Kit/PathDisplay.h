#pragma once
#include <string>

namespace baylark {

// A path as the screens show it: the home folder written as "~". Only the path's own start is
// replaced, and only at a component boundary ("/home/bob2" and "/mnt/backup/home/bob" stay
// as they are). Linux has no data-volume alias, so nothing else is taken off.
std::string displayPath(const std::string &path, const std::string &home);
// The same with the user's home folder.
std::string displayPath(const std::string &path);
// A name or path as one line of text: each control character (a newline or tab in a file name)
// and each sequence that is not UTF-8 shows as U+FFFD, so a one-line label never breaks and
// never hides what is there.
std::string displayLine(const std::string &text);

} // namespace baylark
