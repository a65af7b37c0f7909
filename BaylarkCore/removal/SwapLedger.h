#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Expected.h"
#include "ScannedPath.h"
#include "platform/ProcessSource.h"

// The engines' swap fallbacks rewrite a user's file as a hidden temporary file beside it and
// exchange the two names. A run killed half-way leaves the temporary file behind, holding a copy
// or, after the exchange, the user's original with whatever was written to it since. Each such
// swap is recorded in the run state folder before its temporary file is made and forgotten once
// the file is gone, so that a later run knows every leftover of a killed one, whatever its mode
// and owner, and settles it without losing a byte.
namespace baylark {

// A leftover a run found, and what it did with it.
struct SwapLeftover {
  enum class Fate { removed, putBack, kept };
  std::string path;         // the temporary name it was found under
  std::string originalPath; // the file it was made for; empty when that is not known
  Fate fate = Fate::kept;
  std::string message; // what was done, or why it stays
  bool operator==(const SwapLeftover &) const = default;
};

// JSON form: the field names as keys, the fate as "removed", "putBack" or "kept". The reader
// throws nlohmann::json::exception on a missing or mistyped key or an unknown fate.
nlohmann::json toJson(const SwapLeftover &leftover);
SwapLeftover swapLeftoverFromJson(const nlohmann::json &json);

namespace swapLedger {

// One swap in flight.
struct Swap {
  std::string folder; // holds both names
  std::string temporaryName;
  std::string originalName;
  FileKey original;   // the user's file before the exchange
  std::string sha256; // hex digest of the bytes the copy holds: the original's when it was read
};

// A swap's record on disk, removed when the last holder lets it go.
class Record {
public:
  ~Record();
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  // Names another temporary file (a name taken meanwhile); 0 or errno.
  int retarget(const std::string &temporaryName);

private:
  friend std::shared_ptr<Record> record(const Swap &swap, int *error);
  Record() = default;
  std::string path_;
  Swap swap_;
};

// The folder of the file at `path` held open along `road` (the road to it the analysis recorded;
// looked at now where there is none), while it still holds the file `expected`: a swap acts
// only in that folder. Otherwise why not, in words that follow the path.
Expected<UniqueFd, std::string> holdFolderOf(const std::string &path,
                                             const std::optional<ScannedPath> &road,
                                             const FileKey &expected);

// The folder of the records: "swaps" in the application-support folder.
std::string folder();

// Writes the record of `swap` before its temporary file is made; nothing (errno in *error) when
// it cannot be written, and then the swap must not start.
std::shared_ptr<Record> record(const Swap &swap, int *error = nullptr);

// Settles the records of runs that ended without finishing (a record of a live process, this
// one included, is in flight and stays). For each: a leftover whose bytes equal the file at the
// name it came from, or that is a copy (whole, cut short, or untouched) beside the original, is
// removed; an original whose name is empty goes back to it, as does one whose name holds the
// copy, untouched, after the exchange; anything else stays where it is. A leftover some process
// holds is never removed. Returns what was put back or kept.
std::vector<SwapLeftover> settleRecorded();

// Settles a temporary file `name` in `folder` that no record names, found beside the files of
// a run: removed when no process holds it and its bytes equal those of one of `originals` (the
// names it may have come from, in `folder`); otherwise kept. Nothing when `name` is not there.
std::optional<SwapLeftover> settleUnrecorded(const std::string &folder, const std::string &name,
                                             const std::vector<std::string> &originals);

// Settles the leftovers of `folders` that no record names (made before records were kept):
// files whose name `isTemporary` accepts, in the form a run makes them (a regular file of mode
// 0600 with one name, owned by this user), unchanged since before `runStart` (seconds since
// 1970). Each is removed when no process holds it and its bytes equal those of one of the names
// `originalsOf` gives for it in its folder; otherwise it stays and is returned.
std::vector<SwapLeftover> settleUnrecorded(
    const std::set<std::string> &folders,
    const std::function<bool(const std::string &)> &isTemporary,
    const std::function<std::vector<std::string>(const std::string &folder,
                                                 const std::string &name)> &originalsOf,
    double runStart);

} // namespace swapLedger
} // namespace baylark
