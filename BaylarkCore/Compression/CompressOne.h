#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CompressionContext.h"
#include "CompressionSwap.h"
#include "Sha256.h"
#include "SwapNames.h"
#include "TransparentCompression.h"
#include "platform/FileSystem.h"

namespace baylark::TransparentCompression {

// Copies every byte `from` holds into `to`, from where each descriptor stands; 0 or errno.
using ContentCopier = std::function<int(int from, int to)>;
int copyContent(int from, int to);

// Rewrites one file compressed (or plain): a verified copy with the file's metadata is made
// beside it and exchanged with it atomically. The copy is written here, from a descriptor that
// leaves the original's access time alone where the process may ask for that (the copier tool
// would change it, also for a copy that is then thrown away). The swap is recorded in the run
// state (swapLedger) before its temporary file is made. Returns the finished result, or the swap
// waiting for its final check (finalizeSwap). Never throws; the original stays whole at its
// path, or the message names where it is. `copier` is a seam for tests.
StepResult compressOne(const Item &item, int64_t index, Mode mode, const Context &context,
                       VolumeCache &volumeCache, const Hooks &hooks,
                       const ContentCopier &copier = copyContent);

// What a run does with each file: compression in place first (compressInPlace), the same checks
// before it; compressOne where the volume or the file refuses that call, and for decompression.
StepResult rewriteInPlaceOrSwap(const Item &item, int64_t index, Mode mode, const Context &context,
                                VolumeCache &volumeCache, const Hooks &hooks);

// After an exchange that left unexpected files, puts back what the swap left in the wrong place
// and says where the original is (swapRecipe::settleUnexpected).
std::string settleUnexpectedSwap(int folder, const std::string &path, const std::string &temp,
                                 const FileIdentity &original, const FileIdentity &copy,
                                 const std::string &sha256 = {});

// "." + name + ".baylark-" + random hex + ".tmp" beside the file, or a UUID form for a long name
// (swapLedger::newCompressionName).
std::string tempPath(const std::string &path);

// A name tempPath gives, in its exact form.
bool isTemporaryName(const std::string &name);
// The name a temporary name of tempPath was made for; nothing for the UUID form.
std::optional<std::string> originalNameOf(const std::string &temporaryName);
using Sha256 = Sha256Digest;
// The digest of the file's bytes; nothing when it cannot be opened (a link is not followed) or
// read.
std::optional<Sha256> sha256OfFile(const std::string &path);

} // namespace baylark::TransparentCompression
