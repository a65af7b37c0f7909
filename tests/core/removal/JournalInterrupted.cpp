// A process of the application as far as the journal goes, to be killed in the middle of its
// work. On the real Trash of $XDG_DATA_HOME:
//   bl_journal_interrupted trash JOURNAL FOLDER COUNT HOLD_AT
// moves the files "item-0".."item-<COUNT-1>" of FOLDER to the Trash in one batch; when it comes
// to the HOLD_AT-th move (from 1; 0 never) it writes "<JOURNAL>.held" and waits to be killed.
//   bl_journal_interrupted restore JOURNAL BATCH HOLD_AT
// restores the batch; once the HOLD_AT-th item is back, before the journal could record it, it
// writes "<JOURNAL>.held" and waits to be killed. Exit status 0 when the work ended, 2 on a bad
// start.
#include <fstream>
#include <string>
#include <unistd.h>

#include "OperationJournal.h"

using namespace baylark;

namespace {

class HoldingTrash final : public TrashMover {
public:
  HoldingTrash(std::string held, long holdAt) : held_(std::move(held)), holdAt_(holdAt) {}
  TrashResult moveToTrash(const std::string &path) override {
    count();
    return trash_.moveToTrash(path);
  }
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path) override {
    count();
    return trash_.moveReopenedToTrash(item, path);
  }
  TrashResult restore(const std::string &trashed, const std::string &destination) override {
    return trash_.restore(trashed, destination);
  }
  TrashResult checkRecord(const TrashedItem &item) override { return trash_.checkRecord(item); }
  TrashResult restoreRecord(const TrashedItem &item, const std::string &destination) override {
    TrashResult result = trash_.restoreRecord(item, destination);
    count();
    return result;
  }

private:
  void count() {
    if (++done_ != holdAt_)
      return;
    std::ofstream(held_) << done_;
    for (;;)
      ::pause();
  }
  FreedesktopTrash trash_;
  std::string held_;
  long holdAt_;
  long done_ = 0;
};

} // namespace

int main(int argc, char **argv) {
  if (argc < 5)
    return 2;
  const std::string mode = argv[1], journalFile = argv[2];
  const long holdAt = std::stol(argv[argc - 1]);
  OperationJournal journal(journalFile,
                           std::make_shared<HoldingTrash>(journalFile + ".held", holdAt));
  if (mode == "trash" && argc == 6) {
    std::vector<OperationJournal::Entry> entries;
    for (long i = 0; i < std::stol(argv[4]); ++i)
      entries.push_back({std::string(argv[3]) + "/item-" + std::to_string(i), 1});
    return journal.recordTrash(entries, {}, false).failures.empty() ? 0 : 1;
  }
  if (mode == "restore" && argc == 5)
    return journal.undo(argv[3]).failures.empty() ? 0 : 1;
  return 2;
}
