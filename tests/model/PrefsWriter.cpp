// A second application process as far as the settings go (another graphical session of the
// same user): waits until `go` exists, then adds `count` exclusions "/excluded/<name>/<i>" one
// at a time, each a read, change and write of Baylark.conf through its own Prefs. Writes
// "<result>": the number of changes that failed.
//   bl_prefs_writer NAME COUNT GO RESULT
// Or sets the settings file aside on the user's word, killed (SIGKILL) at STEP of the way:
//   bl_prefs_writer --afresh STEP
// Or saves Baylark.conf as an editor or a checkout does: renames it to "Baylark.conf~" (or
// removes it), waits MILLISECONDS and writes TEXT into a new file at its name:
//   bl_prefs_writer --save rename|remove MILLISECONDS TEXT
#include <chrono>
#include <csignal>
#include <cstdio>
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
  if (argc == 5 && std::string(argv[1]) == "--save") {
    const std::string file = baylark::Prefs::filePath();
    const bool renames = std::string(argv[2]) == "rename";
    if (renames ? std::rename(file.c_str(), (file + "~").c_str()) != 0
                : std::remove(file.c_str()) != 0)
      return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[3])));
    std::ofstream(file) << argv[4];
    return 0;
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
