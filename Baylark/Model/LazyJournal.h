#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "OperationJournal.h"
#include "TrashMover.h"

namespace baylark {

// The journal, opened by whoever needs it first: the model's file work opens it off the main
// thread at start-up (a long History takes a second to read), and a caller that cannot go on
// without it opens it there and then. Opened once; every other caller waits for that opening.
// Safe from any thread.
class LazyJournal {
public:
  LazyJournal(std::string file, std::shared_ptr<TrashMover> mover);

  // The journal, read from its files on the first call. May block for as long as the reading.
  std::shared_ptr<OperationJournal> open();
  // The journal once opened; empty before. Never waits for the reading.
  std::shared_ptr<OperationJournal> ifOpen() const;

private:
  std::string file_;
  std::shared_ptr<TrashMover> mover_;
  std::once_flag opening_;
  mutable std::mutex lock_; // over journal_
  std::shared_ptr<OperationJournal> journal_;
};

} // namespace baylark
