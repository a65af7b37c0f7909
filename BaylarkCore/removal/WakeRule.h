#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ArtefactKind.h"

// The rule of a wake, for the run and for the card that says what it will do: the restore table's
// commands and, from what stands in the project and what the Trash holds, what becomes of each
// folder of a hibernation record. Pure: what it decides by is looked at by the wake's look.
namespace baylark {

struct HibernationRecord;

// One command that rebuilds a folder: a tool and its arguments, each one whole argument.
struct RestoreStep {
  std::string tool; // a plain command name, or a path inside the project when it holds "/"
  std::vector<std::string> arguments;
  // Variables set for the tool where they decide where it writes (poetry's environment in the
  // project).
  std::map<std::string, std::string> environment{};

  // For display and records only: never parsed or run through a shell. The variables come first,
  // as a shell takes them.
  std::string commandLine() const;
  bool isProjectRelative() const { return tool.find('/') != std::string::npos; }
  bool operator==(const RestoreStep &) const = default;
};

namespace restore_table {
// The commands that rebuild one folder of `kind`; `siblings` are the project folder's entries.
std::vector<RestoreStep> steps(ArtefactKind kind, const std::set<std::string> &siblings,
                               const std::optional<std::string> &folder);
} // namespace restore_table

// What stands at the places a wake writes and what the Trash holds of the record's folders, as a
// look saw them: all a wake decides by (wakeOutlook), and so all the card that promises it says.
struct WakeFacts {
  // The places looked at that something stands at in the project folder as it stands now, whoever
  // made it: the record's folders, each npm workspace's node_modules, ".venv".
  std::vector<std::string> standing;
  // Of those, the ones made since the record's unfinished wake began, and the ones whose making
  // the volume cannot date (it keeps no birth times). Only while the record holds a wake.
  std::vector<std::string> madeSinceWake;
  std::vector<std::string> undated;
  // The record's folders missing whose copy the journal moved is still in the Trash and can come
  // back into the project folder as it stands now.
  std::vector<std::string> inTrash;
  // Those missing whose copy is still in the Trash but cannot come back into the project where
  // it stands now (the record does not name the journal's item, it lies on another volume, or the
  // project still stands where it was moved from and this is a copy of it): each folder with the
  // place its copy was moved from. They are rebuilt; the copy stays.
  std::vector<std::pair<std::string, std::string>> leftInTrash;
  // Those missing whose copy the Trash's record check refuses (another item took its name there,
  // its Trash record names another place or is missing): each with why. They are rebuilt.
  std::vector<std::pair<std::string, std::string>> cannotComeBack;
  // The node_modules of each workspace the project's package.json declares (its globs expanded),
  // relative to the project; or why they could not all be told.
  std::vector<std::string> workspaceModules;
  std::string workspacesUnknown;
  bool operator==(const WakeFacts &) const = default;
};

// What a wake does with one folder of the record.
enum class WakeFate {
  alreadyThere, // something of the user's stands at its place: it counts as back, nothing runs
  putBack,      // it comes back from the Trash into the project
  rebuild,      // it is no longer in the Trash (or cannot come back): its tool makes it again
};

struct WakeOutlook {
  struct Folder {
    std::string folder;
    WakeFate fate = WakeFate::rebuild;
    // The hibernated copy stays in the Trash (and History): beside a folder already there, or
    // moved there from `from`, another place, for one rebuilt.
    bool copyInTrash = false;
    std::string from;
    // Why the copy the Trash holds cannot come back, for one rebuilt.
    std::string cannotComeBack;
  };
  // The commands that make one folder again, run only while nothing of the user's stands where
  // they write.
  struct Rebuild {
    std::string folder;
    std::vector<RestoreStep> steps;
    // Where they write, in the project folder: the folder, the environment a Python tool makes
    // where that is another (uv and poetry make ".venv"), and each workspace's node_modules for a
    // tool that clears them (npm, yarn and bun).
    std::vector<std::string> makes;
    // The record's unfinished wake stopped in these steps: what they write that was made since it
    // started is that wake's own, not the user's.
    bool continuesLastWake = false;
    // And it began the folder (made since it started): `steps` are what it left, run over it.
    bool resumes = false;
    // Why the steps are left to the user instead: the places they write that something of the
    // user's stands at, or why what they write cannot be told.
    std::vector<std::string> inTheWay;
    std::string unclear;
    bool leftToUser() const { return !inTheWay.empty() || !unclear.empty(); }
    // In words that follow a command and ": ", as the wake and the card both say it.
    std::string whyLeftToUser() const;
  };
  std::vector<Folder> folders;   // the record's, in its order
  std::vector<Rebuild> rebuilds; // one per kind among the folders to rebuild, in record order

  std::vector<std::string> foldersWith(WakeFate fate) const;
  // The steps that run, in order: those of the rebuilds not left to the user.
  std::vector<RestoreStep> steps() const;
};

// The places a kind's steps write in the project: the folder they rebuild, the environment a
// Python tool makes, and for npm, yarn and bun each workspace's node_modules (`workspaceModules`).
std::vector<std::string> placesMade(const std::string &folder,
                                    const std::vector<RestoreStep> &steps,
                                    const std::vector<std::string> &workspaceModules);
// Whether the steps write the workspaces' node_modules (npm, yarn and bun clear them).
bool writesWorkspaces(const std::vector<RestoreStep> &steps);

// The one rule of a wake: a folder something of the user's stands at is left as it is; a
// missing one comes back from the Trash where its copy can; the rest is rebuilt by the restore
// table's commands, chosen by `siblings` (the names in the project folder), only while nothing of
// the user's stands where they write (else they are left to the user). What the record's
// unfinished wake began (its first command left, its folder made since it started) is that
// wake's own: the commands it left run over it.
WakeOutlook wakeOutlook(const HibernationRecord &record, const WakeFacts &facts,
                        const std::set<std::string> &siblings);

} // namespace baylark
