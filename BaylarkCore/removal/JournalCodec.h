#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "OperationJournal.h"

// The journal's codec: batches and the roads of their items as JSON (OperationJournal::toJson,
// fromJson and decodeEach), and the lines of its log and intents.
namespace baylark::journalCodec {

// The complete lines of a log; `consumed` is where the last one ends (a line still being
// written, or cut by a crash, is left for later). `dropped` counts lines that do not decode.
std::vector<OperationJournal::Batch> decodeLines(const std::string &text, size_t *consumed,
                                                 size_t *dropped);
// One record as a log line: the batch's JSON on one line; nothing when it cannot be written.
std::optional<std::string> logLine(const OperationJournal::Batch &record);
// The whole journal as storedJsonText writes the array, built batch by batch so that a long
// History is never one JSON tree in memory.
std::optional<std::string> wholeText(const std::deque<OperationJournal::Batch> &batches);

} // namespace baylark::journalCodec
