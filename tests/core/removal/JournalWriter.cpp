// A second application process as far as the journal goes: makes `count` small files in
// `folder`, waits until `go` exists, then moves them to the Trash of $XDG_DATA_HOME one batch per
// file through the journal at `journal`. Writes "<folder>.result": the number of moves and of
// saves that failed.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TestGuard.h"

int main(int argc, char **argv) {
  if (argc != 5)
    return 2;
  const std::string journalFile = argv[1], folder = argv[2], go = argv[4];
  const int count = std::stoi(argv[3]);
  baylark::paths::makeFolders(folder);
  for (int i = 0; i < count; ++i)
    std::ofstream(folder + "/item-" + std::to_string(i)) << i;
  while (!baylark::pathExists(go))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto trash = std::make_shared<baylark::FreedesktopTrash>(
      baylark::paths::xdgDataHome() + "/Trash", ::getuid());
  baylark::OperationJournal journal(journalFile, trash);
  const baylark::RemovalGuard guard = bltest::guardOf(*trash);
  int failedMoves = 0, failedSaves = 0;
  for (int i = 0; i < count; ++i) {
    const auto outcome = journal.recordTrash(
        bltest::batchDate(), bltest::looked({{folder + "/item-" + std::to_string(i), 1}}), {},
        false, guard);
    failedMoves += static_cast<int>(outcome.failures.size());
    failedSaves += outcome.saveError != 0;
  }
  std::ofstream(folder + ".result") << failedMoves << " " << failedSaves;
  return failedMoves == 0 && failedSaves == 0 ? 0 : 1;
}
