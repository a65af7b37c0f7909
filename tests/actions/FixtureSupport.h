#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace bltest {

// The fixture tool built beside the tests (tests/actions/FixtureTool.cpp).
std::string fixtureToolPath();
// NUL-terminated records as the fixture tool prints them.
std::vector<std::string> splitNul(const std::string &text);
// What "bytes COUNT" prints: byte i is i % 251.
std::string patternBytes(size_t count);
// The pid a fixture wrote to `path`, waiting up to 10 s for it; 0 when none came.
pid_t waitForPidFile(const std::string &path);
// True once `pid` no longer runs (gone or a zombie), waiting up to 10 s.
bool waitUntilGone(pid_t pid);
// True when the process runs now (a zombie does not).
bool stillRuns(pid_t pid);
// True when the fixture's child named in the pid file has ended.
bool fixtureChildEnded(const std::string &pidFile);
// Kills the fixture's child that the test left running on purpose.
void stopFixtureChild(const std::string &pidFile);

} // namespace bltest
