// A process of the application as far as the journal goes, to be killed in the middle of its
// work. On the real Trash of $XDG_DATA_HOME:
//   bl_journal_interrupted trash JOURNAL FOLDER COUNT HOLD_AT
// moves the files "item-0".."item-<COUNT-1>" of FOLDER to the Trash in one batch; when it comes
// to the HOLD_AT-th move (from 1; 0 never) it writes "<JOURNAL>.held" and waits to be killed.
// "trash-reserved" holds once that move's Trash record is written, before the item is renamed;
// "trash-renamed" once the item is in the Trash, before the journal could record it.
//   bl_journal_interrupted restore JOURNAL BATCH HOLD_AT
// restores the batch; once the HOLD_AT-th item is back, before the journal could record it, it
// writes "<JOURNAL>.held" and waits to be killed. Exit status 0 when the work ended, 2 on a bad
// start.
#include <fstream>
#include <string>
#include <unistd.h>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TestGuard.h"

using namespace baylark;

namespace {

enum class HoldAt { move, reserved, renamed, restored };

class HoldingTrash final : public FreedesktopTrash {
public:
  HoldingTrash(std::string held, long holdAt, HoldAt at)
      : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()), held_(std::move(held)),
        holdAt_(holdAt), at_(at) {}
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                  const RemovalGuard &guard) override {
    count(HoldAt::move);
    return FreedesktopTrash::moveReopenedToTrash(item, path, guard);
  }
  TrashResult restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                const std::string &name) override {
    TrashResult result = FreedesktopTrash::restoreRecordInto(item, folder, name);
    count(HoldAt::restored);
    return result;
  }

protected:
  void reached(MoveStep step) override {
    count(step == MoveStep::reserved ? HoldAt::reserved : HoldAt::renamed);
  }

private:
  void count(HoldAt at) {
    if (at != at_ || ++done_ != holdAt_)
      return;
    std::ofstream(held_) << done_;
    for (;;)
      ::pause();
  }
  std::string held_;
  long holdAt_;
  HoldAt at_;
  long done_ = 0;
};

} // namespace

int main(int argc, char **argv) {
  if (argc < 5)
    return 2;
  const std::string mode = argv[1], journalFile = argv[2];
  const long holdAt = std::stol(argv[argc - 1]);
  const HoldAt at = mode == "trash-reserved"  ? HoldAt::reserved
                    : mode == "trash-renamed" ? HoldAt::renamed
                    : mode == "restore"       ? HoldAt::restored
                                              : HoldAt::move;
  const auto trash = std::make_shared<HoldingTrash>(journalFile + ".held", holdAt, at);
  OperationJournal journal(journalFile, trash);
  const RemovalGuard guard = bltest::guardOf(*trash);
  if (mode.starts_with("trash") && argc == 6) {
    std::vector<OperationJournal::Entry> entries;
    for (long i = 0; i < std::stol(argv[4]); ++i)
      entries.push_back({std::string(argv[3]) + "/item-" + std::to_string(i), 1});
    return journal.recordTrash(bltest::batchDate(), bltest::looked(entries), {}, false, guard)
                   .failures.empty()
               ? 0
               : 1;
  }
  if (mode == "restore" && argc == 5)
    return journal.undo(argv[3], guard).failures.empty() ? 0 : 1;
  return 2;
}
