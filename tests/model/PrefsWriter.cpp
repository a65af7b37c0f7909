// A second application process as far as the settings go (another graphical session of the
// same user): waits until `go` exists, then adds `count` exclusions "/excluded/<name>/<i>" one
// at a time, each a read, change and write of Baylark.conf through its own Prefs. Writes
// "<result>": the number of changes that failed.
//   bl_prefs_writer NAME COUNT GO RESULT
// Or sets the settings file aside on the user's word, killed (SIGKILL) at STEP of the way:
//   bl_prefs_writer --afresh STEP
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Prefs.h"
#include "platform/FileSystem.h"

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--afresh") {
    const std::string stop = argv[2];
    baylark::Prefs prefs;
    prefs.setHasSeenWelcome(true); // a change kept in memory, for the fresh file
    prefs.onAfreshStep([stop](std::string_view step) {
      if (step == stop)
        std::raise(SIGKILL);
    });
    return prefs.setAsideAndStartAfresh() == 0 ? 0 : 1;
  }
  if (argc != 5)
    return 2;
  const std::string name = argv[1], go = argv[3], result = argv[4];
  const int count = std::stoi(argv[2]);
  while (!baylark::pathExists(go))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  baylark::Prefs prefs;
  int failed = 0;
  for (int i = 0; i < count; ++i)
    failed += prefs.changeExclusions([&](std::vector<std::string> stored) {
      stored.push_back("/excluded/" + name + "/" + std::to_string(i));
      return stored;
    }) != 0;
  std::ofstream(result) << failed;
  return failed == 0 ? 0 : 1;
}
