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
// The pid a fixture wrote to `path`, once it is there (however long a loaded machine takes).
pid_t waitForPidFile(const std::string &path);
// True when the fixture process `pid`, which wrote `pidFile`, runs now (a zombie does not, nor
// another process that was given the same pid since).
bool stillRuns(pid_t pid, const std::string &pidFile);
// True once the fixture's child named in the pid file has ended; a child that never ends fails
// by the test run's own timeout.
bool fixtureChildEnded(const std::string &pidFile);
// Kills the fixture's child that the test left running on purpose, if it still runs; never
// another process that has its pid now.
void stopFixtureChild(const std::string &pidFile);

} // namespace bltest
