#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/UtilityRunner.h"

namespace baylark {

// Why a reconciliation could not be made.
struct ReconciliationFailure {
  enum class Kind { launchFailed, timedOut, unreadableFormat, unknownRead };
  Kind kind = Kind::unknownRead;
  std::string utility;
  int error = 0; // errno of a failed launch
  std::string description() const;
};

struct ReconciliationResult;

// Explains the System Data figure: the disk that holds a volume, every file system on it with
// the bytes it uses, the btrfs snapshots, and how much of the data volume a scan did not see.
// Built from "lsblk -J -b", "findmnt -J" and "btrfs subvolume list"; keeps no state.
struct Reconciliation {
  using Failure = ReconciliationFailure;

  struct Volume {
    std::string name; // label, else mount point, else device name; "?" for none
    // "Data" alone for the file system holding the asked path; otherwise "System" (mounted at
    // "/"), "Preboot" (at "/boot" or "/boot/efi") and "VM" (swap), in this order, or none.
    std::vector<std::string> roles;
    uint64_t used = 0;
    // Blocks the file system keeps back for root (ext4's reserved blocks): in neither its used
    // nor its available bytes. 0 when unknown.
    uint64_t reserved = 0;
    bool operator==(const Volume &) const = default;
  };

  // The file system holding a path, as findmnt reports it.
  struct Mount {
    std::string target, source, fileSystem;
  };

  struct Container {
    uint64_t capacity = 0, free = 0;
    std::vector<Volume> volumes; // sorted, largest used first
  };

  uint64_t containerCapacity = 0;
  uint64_t containerFree = 0;
  std::vector<Volume> volumes; // largest used first; equal sizes keep the listing's order
  std::vector<std::string> snapshots;
  std::optional<uint64_t> scanned;

  uint64_t containerUsed() const {
    return containerFree > containerCapacity ? 0 : containerCapacity - containerFree;
  }
  std::optional<Volume> dataVolume() const;
  std::vector<Volume> otherVolumes() const;
  std::optional<uint64_t> hiddenBytes() const;

  // Blocking: runs findmnt, lsblk and, on btrfs, btrfs one after the other.
  static ReconciliationResult compute(const std::string &volumePath,
                                      std::optional<uint64_t> scanned);
  static ReconciliationResult compute(const std::string &volumePath,
                                      std::optional<uint64_t> scanned, const UtilityRunner &runner);

  // findmnt's JSON: unreadableFormat when it is not a JSON object, unknownRead when it names
  // no source device. A btrfs subvolume suffix ("/dev/sda2[/@home]") is dropped.
  static std::optional<Mount> parseMount(std::string_view findmntOutput,
                                         Failure::Kind *failure = nullptr);
  // lsblk's JSON: the disk holding `source` with the file systems on it; nothing (an
  // unreadable format) when the output has another shape or no disk holds the source.
  static std::optional<Container> parseContainer(std::string_view lsblkOutput,
                                                 const std::string &source);
  static Volume parseVolume(const nlohmann::json &device, const std::string &source);
  // "btrfs subvolume list -s" lines: the path of each snapshot, in the order listed.
  static std::vector<std::string> parseSnapshots(std::string_view text);
};

// What a reconciliation produced: a value, or the first failure.
struct ReconciliationResult {
  std::optional<Reconciliation> value;
  std::optional<ReconciliationFailure> failure;
};

} // namespace baylark
