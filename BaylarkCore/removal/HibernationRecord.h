#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ArtefactKind.h"
#include "BuiltInActions.h"
#include "ScannedPath.h"
#include "WakeRule.h"

namespace baylark {

// What a hibernated project keeps in ".baylark-hibernation.json": the folders that were removed.
struct HibernationRecord {
  struct Entry {
    std::string folder; // relative to the project folder
    ArtefactKind kind = ArtefactKind::other;
    uint64_t bytes = 0;
    // The folder as the journal moved it to the Trash: what finds the journal's item again
    // wherever the project went since. Records written before it was kept have none.
    std::optional<FileIdentity> identity{};
    // What the record says of the folder; the identity only links it to the journal.
    bool operator==(const Entry &other) const {
      return folder == other.folder && kind == other.kind && bytes == other.bytes;
    }
  };

  // A wake that began and has not finished: stopped by a quit or a crash, or a step that failed.
  // The record stays (and is left as it is after a restore) until a wake finishes.
  struct Wake {
    int64_t started = 0; // seconds since 1970; 0 when the file says no more
    // What it left of the steps it began, in order, from the one it stopped at: a folder those
    // write that was made since `started` is its own, which the next wake runs them over.
    std::vector<std::string> commands;
    bool operator==(const Wake &) const = default;
  };

  static constexpr std::string_view fileName = ".baylark-hibernation.json";

  int64_t version = 1;
  int64_t date = 0; // seconds since 1970; the file keeps whole seconds
  std::vector<Entry> entries;
  // Stored under "wake" only while there is one; records without the key have none.
  std::optional<Wake> wake;
  // The journal batch that moved the folders to the Trash; records written before it was kept
  // have none, and are linked to the journal by the folders' places.
  std::optional<std::string> batch;

  HibernationRecord() = default;
  HibernationRecord(int64_t date, std::vector<Entry> entries)
      : date(date), entries(std::move(entries)) {}

  // Far above any real record: a cloned project may hold anything under the record's name.
  static constexpr size_t readLimit = size_t(1) << 20;

  // The record in `projectPath`, or nothing when missing, unreadable or invalid (the errno in
  // *error: readWholeFile's, or EBADMSG for a file that does not decode). The file lies in a
  // scanned folder and is not trusted: a link, a FIFO, a device or a file above readLimit is
  // not read, and entries whose folder leaves the project are dropped.
  static std::optional<HibernationRecord> load(const std::string &projectPath,
                                               int *error = nullptr);
  // Writes the record atomically; 0, or the errno of the encoding or the write (nothing written).
  // A project folder that is a link, or no folder, is refused with ENOTDIR.
  int save(const std::string &projectPath) const;
  // The same into the project folder found again along its road and held open.
  int save(const HeldFolder &project) const;
  // Deletes the project's own record file: the folder is opened without following a link and
  // only a regular file of that name is unlinked. 0, or the errno (EINVAL for anything but a
  // regular file, ENOTDIR for a project that is a link).
  static int removeFile(const std::string &projectPath);
  static int removeFile(const HeldFolder &project);

  // Pretty-printed JSON with sorted keys, "/" escaped.
  std::optional<std::string> encode() const;
  // Nothing for anything but a complete valid record.
  static std::optional<HibernationRecord> decode(const std::string &text);

  uint64_t totalBytes() const;
  // One set of commands per kind, in the order of each kind's first entry.
  std::vector<RestoreStep> restoreSteps(const std::set<std::string> &siblings) const;
  // The record cut down to the folders still missing (its wake kept); nothing when every folder
  // is back.
  std::optional<HibernationRecord>
  remaining(const std::string &projectPath,
            const std::function<bool(const std::string &)> &exists) const;

  bool operator==(const HibernationRecord &) const = default;
};

// True when `relative` is written as a place below a folder: not absolute, no "." or ".." or
// empty component. Nothing on disk is looked at.
bool isLexicallyRelativeInside(const std::string &relative);
// True when `relative` names a place inside `projectPath`: not absolute, no "." or ".." or empty
// component, and no existing component that is a symbolic link leading outside the project.
bool staysInsideProject(const std::string &projectPath, const std::string &relative);

// One restore command for the tool runner (ActionRunner::run with the working directory).
struct RestoreCommand {
  ActionPlan plan;              // an absolute executable; nothing to fall back to
  std::string workingDirectory; // the project folder
  bool operator==(const RestoreCommand &) const = default;
};

struct RestorePlan {
  enum class Problem { none, projectUnusable, toolNotFound, outsideProject };
  std::vector<RestoreCommand> commands; // empty unless problem is none
  Problem problem = Problem::none;
  std::string subject; // the tool or path the problem concerns
};

// Resolves restore steps: only the restore table's tools, looked up in the tool runner's fixed
// folders, never through PATH or the working directory; a project-relative tool resolves under
// the project folder only, never through a link that leaves it.
class RestoreToolTable {
public:
  using ExecutableTest = std::function<bool(const std::string &)>;
  explicit RestoreToolTable(std::string home, ExecutableTest isExecutable = {});

  static bool isRestoreTool(std::string_view tool);
  std::optional<std::string> locate(std::string_view tool) const;
  // All steps or none: the first step that cannot be resolved names the problem.
  RestorePlan plan(const std::vector<RestoreStep> &steps, const std::string &projectPath) const;

private:
  std::string home_;
  ExecutableTest isExecutable_;
};

} // namespace baylark
