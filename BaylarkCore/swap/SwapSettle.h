#pragma once
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

// How a run settles what killed runs of the engines left: the records of their swaps, and
// temporary files no record names.
namespace baylark {

// A leftover a run found, and what it did with it.
struct SwapLeftover {
  enum class Fate { removed, putBack, kept };
  // The temporary name it was found under; for a record not acted on, the record's file or the
  // records' folder.
  std::string path;
  std::string originalPath; // the file it was made for; empty when that is not known
  Fate fate = Fate::kept;
  std::string message; // what was done, or why it stays
  // A notice that every settle tells again until the caller has taken it
  // (swapLedger::markTold): the record it is noted in, and what is noted there then.
  struct Notice {
    std::string record;   // the record's file name in the records' folder
    bool forget = false;  // the record goes (its folder is gone)
    std::string as{};     // else the leftover as it was told
    std::string beside{}; // and the swap's copy it was told beside, where it was
    bool operator==(const Notice &) const = default;
  };
  std::optional<Notice> notice{};
  bool operator==(const SwapLeftover &) const = default;
};

// JSON form: the field names as keys, the fate as "removed", "putBack" or "kept", a notice only
// where there is one. The reader throws nlohmann::json::exception on a missing or mistyped key
// or an unknown fate.
nlohmann::json toJson(const SwapLeftover &leftover);
SwapLeftover swapLeftoverFromJson(const nlohmann::json &json);

namespace swapRecipe {
struct Acts;
} // namespace swapRecipe

namespace swapLedger {

// Settles the records of runs that ended without finishing (a record of a live process, this
// one included, is in flight and stays, unless it was left marked as kept). Only records this
// user wrote are read, in a folder of this user's own (holdRecords), and only for temporary names
// of an engine's form; each other record is named as kept and left as it is. For each: a leftover
// that is not the recorded temporary file or the original is left alone; one whose bytes equal
// the file at the name it came from, or that is a copy (whole, untouched, or cut short beside the
// original) is removed; an original whose name is empty goes back to it, as does one whose name
// holds the copy, untouched, after the exchange; anything else stays where it is, and so does its
// record. A leftover some process holds is never removed. What record writes cut short left is
// removed. Returns what was removed, put back or kept.
//
// Three leftovers are told once rather than at every run, once the caller has taken them
// (markTold): until then each settle tells them again. An untouched original beside a file
// written to since the exchange holds only the file's state before the swap: it is named with
// the file, then left to the user, and removed `keptOriginalDays` after its notice was taken
// (or after the swap, where the clock then said a time before it) where it is still as it was
// told. A record whose folder is gone from its volume, mounted, and one whose temporary file is
// no longer at its name, are named, and forgotten once that is taken; where the user removed a
// kept original already told, its record goes without a word. `now` is seconds since 1970. An
// original put back in exchange for its copy is judged as every exchange of the swap is
// (swapRecipe::putBackASaveTaken): a file saved at its name meanwhile gets it back, and the
// original is kept beside it, named. `acts` do the exchanges (a seam for tests).
inline constexpr int keptOriginalDays = 30;
std::vector<SwapLeftover> settleRecorded(double now, const swapRecipe::Acts &acts);
std::vector<SwapLeftover> settleRecorded(double now);
std::vector<SwapLeftover> settleRecorded();

// The caller has taken `leftovers` (shown them, or kept them for the user): each notice among
// them is noted in its record as told at `now`, or its record goes. A record another run holds
// or that no longer names the leftover is left as it is, and its notice is told again.
void markTold(const std::vector<SwapLeftover> &leftovers, double now);
void markTold(const std::vector<SwapLeftover> &leftovers);

// Settles the leftovers of `folders` that no record names (made before records were kept):
// files whose name `isTemporary` accepts, in the form a run makes them (a regular file of mode
// 0600 with one name, owned by this user), unchanged since before `runStart` (seconds since
// 1970). Each is removed when no process holds it and its bytes equal those of one of the names
// `originalsOf` gives for it in its folder; otherwise it stays. Returns what was removed or kept;
// nothing is done where the records cannot be read from a folder of this user's own.
std::vector<SwapLeftover> settleUnrecorded(
    const std::set<std::string> &folders,
    const std::function<bool(const std::string &)> &isTemporary,
    const std::function<std::vector<std::string>(const std::string &folder,
                                                 const std::string &name)> &originalsOf,
    double runStart);

// The engine whose temporary names a settle looks for beside a run's files.
enum class Engine { clone, compression };
// What a run settles before it starts, for both engines: every record (settleRecorded), then in
// the folders of the run's `files`, the temporary names of `engine` that no record names
// (settleUnrecorded), each compared with the file its name was made for, or where the name does
// not tell (a clone's, a long name's), with the run's files in its folder. The folders are read
// side by side. Returns what was removed, put back or kept.
std::vector<SwapLeftover> settleKilledRuns(Engine engine, const std::vector<std::string> &files,
                                           double runStart);

} // namespace swapLedger
} // namespace baylark
