#pragma once
#include <string>

#include "OperationJournal.h"
#include "Uuid.h"

// Batch `i` of a History as years of use leave it: one report moved to the Trash, a minute after
// the one before.
inline baylark::OperationJournal::Batch historyBatch(int i, const std::string &home) {
  const std::string name = "report-" + std::to_string(i) + ".pdf";
  baylark::OperationJournal::Item item{home + "/Documents/old/" + name,
                                       home + "/.local/share/Trash/files/" + name,
                                       4096u + uint64_t(i),
                                       std::nullopt,
                                       baylark::FileIdentity{2049, 1000000u + uint64_t(i)},
                                       int64_t(1700000000) * 1'000'000'000 + i};
  return {baylark::uuid::make(), 1700000000 + i * 60, {item}, std::nullopt, false};
}
