#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/TrashMover.h"

namespace baylark {

// The record of every move to the Trash and every tool run, kept in one JSON file, with undo
// and restore of any Trash batch. One instance is shared by every caller.
class OperationJournal {
public:
  struct Item {
    std::string original; // as the caller gave it
    std::string trashed;  // as the mover returned it
    uint64_t bytes = 0;
    std::optional<std::string> restoredTo;
    bool operator==(const Item &) const = default;
  };

  struct CommandItem {
    std::string path;
    std::string actionID;
    std::string command;
    uint64_t bytes = 0;
    bool succeeded = false;
    bool operator==(const CommandItem &) const = default;
  };

  struct Batch {
    std::string id; // canonical UUID, upper-case
    int64_t date = 0;
    std::vector<Item> items;
    std::optional<std::vector<CommandItem>> commands;
    bool undone = false;

    uint64_t totalBytes() const;
    std::vector<Item> unrestoredItems() const;
  };

  struct Failure {
    std::string path;
    std::string message;
    int error = 0;
  };

  struct Entry {
    std::string path;
    uint64_t bytes = 0;
  };

  // saveError is 0 when the journal file was written, else its errno; the work reported
  // beside it happened either way and is written again with the next change.
  struct TrashOutcome {
    std::optional<Batch> batch;
    std::vector<Failure> failures;
    int saveError = 0;
  };
  struct CommandOutcome {
    std::optional<Batch> batch;
    int saveError = 0;
  };
  // A refused undo touches nothing and writes nothing; failures and saveError are then empty.
  struct UndoOutcome {
    enum class Status { restored, malformedID, unknownBatch, alreadyUndone };
    Status status = Status::restored;
    std::vector<Failure> failures;
    // Items that came back but whose Trash record stayed behind; the message names the record.
    std::vector<Failure> leftoverRecords;
    int saveError = 0;
  };

  // Far above any real history; a larger file (or a link, a FIFO, a device) is kept aside
  // unread, like any other file the journal cannot read.
  static constexpr size_t readLimit = size_t(256) << 20;

  // $XDG_DATA_HOME/Baylark/journal.json; the folder is created on the way.
  static std::string defaultFilePath();

  OperationJournal(std::string file, std::shared_ptr<TrashMover> mover);
  explicit OperationJournal(std::string file);

  TrashOutcome recordTrash(const std::vector<Entry> &entries,
                           const std::vector<Item> &alreadyTrashed, bool stopIfFirstFails);
  CommandOutcome recordCommands(const std::vector<CommandItem> &commands);
  UndoOutcome undo(const std::string &batchID);

  std::optional<Batch> batch(const std::string &id) const;
  std::optional<Batch> lastUndoableBatch() const;
  std::vector<Batch> batches() const;
  // Raised by one whenever a batch is recorded or an undo went over one (a refused undo leaves
  // it): a reader of batches() reads again only when it moved. Safe from any thread.
  uint64_t generation() const { return generation_; }

  // Where a file that was unreadable or undecodable at start-up was kept aside; empty if none.
  std::string keptAsidePath() const;
  const std::string &file() const { return file_; }

  static std::string restoreDestination(const std::string &path, bool isDirectory);
  static bool isPackageExtension(const std::string &extension);

  // A path that is not valid UTF-8 is written as its repaired text plus its exact bytes under
  // the key with "Bytes" appended; readers without that key still get the text.
  static nlohmann::json toJson(const std::vector<Batch> &batches);
  // Nothing when the text is not a journal as written by toJson.
  static std::optional<std::vector<Batch>> fromJson(const std::string &text);

private:
  int saveLocked();

  std::string file_;
  std::shared_ptr<TrashMover> mover_;
  mutable std::mutex lock_;
  std::vector<Batch> batches_;
  std::atomic<uint64_t> generation_{0};
  bool keepAside_ = false; // the file on disk holds something we could not read
  std::string keptAsidePath_;
};

} // namespace baylark
