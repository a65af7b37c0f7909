/*
 * Builds the journal once behind a once_flag and publishes it under a separate mutex, so ifOpen
 * waits for a pointer copy at most.
 */
#include "LazyJournal.h"

namespace baylark {

LazyJournal::LazyJournal(std::string file, std::shared_ptr<TrashMover> mover)
    : file_(std::move(file)), mover_(std::move(mover)) {}

std::shared_ptr<OperationJournal> LazyJournal::open() {
  // If the constructor throws, the flag stays unset and the next open tries again.
  std::call_once(opening_, [this] {
    auto journal = std::make_shared<OperationJournal>(file_, mover_);
    std::lock_guard guard(lock_);
    journal_ = std::move(journal);
  });
  return ifOpen();
}

std::shared_ptr<OperationJournal> LazyJournal::ifOpen() const {
  std::lock_guard guard(lock_);
  return journal_;
}

} // namespace baylark
