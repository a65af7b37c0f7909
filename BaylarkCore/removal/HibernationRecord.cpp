/*
 * Keeps a JSON record in a project's folder of artefact folders taken out of it, and turns that
 * record back into commands that recreate them. A record is encoded and saved through a held
 * descriptor of the project folder; load reads and decodes it, then drops entries whose folder
 * would lead out of the project. From there remaining narrows the entries to folders still absent,
 * restoreSteps derives the steps, and RestoreToolTable resolves each step's program into a
 * runnable plan. Folder names and tools read from the record are checked against the project
 * before a path is built for use.
 */
#include "HibernationRecord.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "ActionRunner.h"
#include "HeldActs.h"
#include "IsoDate.h"
#include "JsonFields.h"
#include "StoredJson.h"
#include "TextSplit.h"
#include "Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

using nlohmann::json;

namespace {

// A folder's identity as the journal keeps its items': "device", "inode", and its birth time
// ("birthTime"), or where the volume keeps none its last status change ("changeTime").
json identityJson(const FileIdentity &identity) {
  json object = {{"device", identity.device}, {"inode", identity.inode}};
  // Without a time neither key is written, and decodeIdentity gives back an identity whose time is
  // unset, so the round trip keeps the difference.
  if (identity.born)
    object[identity.bornIsChange ? "changeTime" : "birthTime"] = *identity.born;
  return object;
}

// An identity that does not read as written links nothing: the entry is still the record's.
std::optional<FileIdentity> decodeIdentity(const json &object) {
  // The parser types a non-negative integer as unsigned, so the check below turns away negative,
  // fractional and quoted numbers alike.
  const json &device = json_fields::valueAt(object, "device");
  const json &inode = json_fields::valueAt(object, "inode");
  if (!device.is_number_unsigned() || !inode.is_number_unsigned())
    return std::nullopt;
  FileIdentity identity{device.get<uint64_t>(), inode.get<uint64_t>()};
  const json &birth = json_fields::valueAt(object, "birthTime");
  const json &change = json_fields::valueAt(object, "changeTime");
  // A birth time wins when both keys are present. With neither, the identity still stands on
  // device and inode alone.
  if (birth.is_number_integer()) {
    identity.born = birth.get<int64_t>();
  } else if (change.is_number_integer()) {
    identity.born = change.get<int64_t>();
    identity.bornIsChange = true;
  }
  return identity;
}

// A wrong type or an unknown kind gives nothing, and decode then rejects the whole record. Only
// the identity is lenient: a bad one leaves the entry without it.
std::optional<HibernationRecord::Entry> decodeEntry(const json &object) {
  // A missing member reads as null, which no check below lets through.
  const json &bytes = json_fields::valueAt(object, "bytes");
  const json &folder = json_fields::valueAt(object, "folder");
  const json &kind = json_fields::valueAt(object, "kind");
  if (!bytes.is_number_unsigned() || !folder.is_string() || !kind.is_string())
    return std::nullopt;
  const auto parsedKind = artefact_kind::fromRawValue(kind.get_ref<const std::string &>());
  if (!parsedKind)
    return std::nullopt;
  HibernationRecord::Entry entry{folder.get<std::string>(), *parsedKind, bytes.get<uint64_t>()};
  if (const auto identity = object.find("identity"); identity != object.end())
    entry.identity = decodeIdentity(*identity);
  return entry;
}

// A wake member that does not read as written still marks a wake begun: the record must not be
// taken for one whose folders simply came back.
HibernationRecord::Wake decodeWake(const json &object) {
  HibernationRecord::Wake wake;
  const json &started = json_fields::valueAt(object, "started");
  const json &commands = json_fields::valueAt(object, "commands");
  if (started.is_string())
    wake.started = parseWrittenIsoDate(started.get_ref<const std::string &>()).value_or(0);
  // Commands that are not strings are skipped; the others keep their order.
  if (commands.is_array())
    for (const json &command : commands)
      if (command.is_string())
        wake.commands.push_back(command.get<std::string>());
  return wake;
}

} // namespace

// Judges the text alone and never touches the disk: "build/out" passes, while "", "/build", "a//b"
// and "../x" fail. A NUL is refused because system calls would stop reading the path there and act
// on a shorter one than was checked.
bool isLexicallyRelativeInside(const std::string &relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
    return false;
  for (const std::string &component : splitKeepingEmpty(relative, '/'))
    if (component.empty() || component == "." || component == "..")
      return false;
  return true;
}

// Walks the path one component at a time, so a link in the middle is noticed as well as one at the
// end. For "web/dist" in /p it tests /p/web, then /p/web/dist.
bool staysInsideProject(const std::string &projectPath, const std::string &relative) {
  if (!isLexicallyRelativeInside(relative))
    return false;
  // Link targets are compared with the resolved project, since a project reached through a link
  // would otherwise make its own inner links look foreign.
  const auto project = realPath(projectPath);
  if (!project)
    return false;
  // Components that do not exist yet cannot lead anywhere; existing links must stay inside.
  std::string current = projectPath;
  for (const std::string &component : splitKeepingEmpty(relative, '/')) {
    current += "/";
    current += component;
    struct stat facts;
    // The first missing component ends the walk with success, as nothing can exist below it. Other
    // failures, such as a folder that may not be searched, count as outside.
    if (::lstat(current.c_str(), &facts) != 0)
      return errno == ENOENT;
    if (S_ISLNK(facts.st_mode)) {
      // A dangling link has no real path and is refused, because writing through it could create
      // its target elsewhere.
      const auto target = realPath(current);
      if (!target || !paths::isSameOrInside(*target, *project))
        return false;
    }
  }
  return true;
}

std::optional<std::string> HibernationRecord::encode() const {
  json list = json::array();
  for (const Entry &entry : entries) {
    json item = {{"bytes", entry.bytes},
                 {"folder", entry.folder},
                 {"kind", std::string(artefact_kind::rawValue(entry.kind))}};
    if (entry.identity)
      item["identity"] = identityJson(*entry.identity);
    list.push_back(std::move(item));
  }
  json object = {{"date", formatIsoDate(date)}, {"entries", list}, {"version", version}};
  if (batch)
    object["batch"] = *batch;
  // Written even when no command is listed: the member's mere presence is what tells decode that a
  // wake was begun.
  if (wake)
    object["wake"] = {{"commands", wake->commands}, {"started", formatIsoDate(wake->started)}};
  return storedJsonText(object); // nothing for a folder name that is not UTF-8
}

// Version, date and entries are required, and one bad entry fails the whole record. Wake and batch
// are optional and cannot make decoding fail.
std::optional<HibernationRecord> HibernationRecord::decode(const std::string &text) {
  // The last argument turns exceptions off: a syntax error comes back as a discarded value, tested
  // next.
  const json object = json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object())
    return std::nullopt;
  const json &version = json_fields::valueAt(object, "version");
  const json &date = json_fields::valueAt(object, "date");
  const json &entries = json_fields::valueAt(object, "entries");
  if (!version.is_number_integer() || !date.is_string() || !entries.is_array())
    return std::nullopt;
  // A larger value would not survive the conversion to int64_t below: 2^63 - 1 is accepted, 2^63
  // is not.
  if (version.is_number_unsigned() && version.get<uint64_t>() > INT64_MAX)
    return std::nullopt;
  // Only the form the file is written in: a fraction or an offset is a date in another form.
  const auto parsedDate = parseWrittenIsoDate(date.get_ref<const std::string &>());
  if (!parsedDate)
    return std::nullopt;
  HibernationRecord record;
  record.version = version.get<int64_t>();
  record.date = *parsedDate;
  for (const json &item : entries) {
    auto entry = decodeEntry(item);
    if (!entry)
      return std::nullopt;
    record.entries.push_back(std::move(*entry));
  }
  // Looked up with find, because valueAt gives null for a missing member too, and a "wake" written
  // as null must still count as begun.
  if (const auto wake = object.find("wake"); wake != object.end())
    record.wake = decodeWake(*wake);
  // A batch that does not read as one links nothing: the folders' places still do.
  if (const json &batch = json_fields::valueAt(object, "batch"); batch.is_string())
    record.batch = uuid::canonical(batch.get<std::string>());
  return record;
}

// The error may be null. It receives the read's own error, or EBADMSG when the file was read but
// does not decode.
std::optional<HibernationRecord> HibernationRecord::load(const std::string &projectPath,
                                                         int *error) {
  const auto text = readWholeFile(projectPath + "/" + std::string(fileName), error, readLimit);
  if (!text)
    return std::nullopt;
  auto record = decode(*text);
  if (!record) {
    if (error)
      *error = EBADMSG;
    return std::nullopt;
  }
  // Dropped without an error, so a loaded record may hold fewer entries than its file, or none.
  std::erase_if(record->entries,
                [&](const Entry &entry) { return !staysInsideProject(projectPath, entry.folder); });
  return record;
}

namespace {

// The project folder itself, never through a link: a folder swapped for a link since the scan
// must not lead the record's write or removal elsewhere.
int openProjectFolder(const std::string &projectPath, int *error) {
  // O_PATH suffices because the descriptor only anchors calls relative to it. O_NOFOLLOW guards
  // the last component alone; links in parent folders are still followed.
  const int folder = ::open(projectPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link and a plain file at the path are reported alike, as not being a folder.
  if (folder < 0)
    *error = errno == ELOOP ? ENOTDIR : errno;
  return folder;
}

} // namespace

int HibernationRecord::save(const std::string &projectPath) const {
  int error = 0;
  // The error must be declared before this line, which fills it while the folder is being opened.
  HeldFolder project{UniqueFd(openProjectFolder(projectPath, &error)), projectPath};
  if (project.fd.get() < 0)
    return error;
  return save(project);
}

int HibernationRecord::save(const HeldFolder &project) const {
  // Encoding comes before the file is touched, so a record that cannot be encoded leaves the
  // existing one in place.
  const auto text = encode();
  if (!text)
    return EILSEQ;
  return errnoOf(held::replaceFile(project.fd.get(), std::string(fileName), *text, 0644));
}

int HibernationRecord::removeFile(const std::string &projectPath) {
  int error = 0;
  const HeldFolder project{UniqueFd(openProjectFolder(projectPath, &error)), projectPath};
  if (project.fd.get() < 0)
    return error;
  return removeFile(project);
}

int HibernationRecord::removeFile(const HeldFolder &project) {
  const std::string name(fileName);
  struct stat facts;
  // The name itself is examined, not what it links to: a link or folder of that name gives EINVAL
  // and stays, and a missing file gives ENOENT.
  if (::fstatat(project.fd.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (!S_ISREG(facts.st_mode))
    return EINVAL;
  return errnoOf(held::removeFile(project.fd.get(), name));
}

uint64_t HibernationRecord::totalBytes() const {
  // With the total at UINT64_MAX - 5, an entry of 10 exceeds the room of 5 and pins the total at
  // the maximum, where later entries leave it.
  uint64_t total = 0;
  // A crafted record could overflow the sum; the total stops at the largest value instead.
  for (const Entry &entry : entries)
    total = entry.bytes > UINT64_MAX - total ? UINT64_MAX : total + entry.bytes;
  return total;
}

std::vector<RestoreStep>
HibernationRecord::restoreSteps(const std::set<std::string> &siblings) const {
  std::vector<RestoreStep> result;
  std::set<ArtefactKind> seen;
  for (const Entry &entry : entries) {
    // Steps are made once per kind, from the first entry of that kind: for two entries of one kind
    // in "a/x" and "b/x", only "a/x" reaches the table.
    if (!seen.insert(entry.kind).second)
      continue;
    for (RestoreStep &step : restore_table::steps(entry.kind, siblings, entry.folder))
      result.push_back(std::move(step));
  }
  return result;
}

// Nothing is returned once no entry is left to restore. Otherwise the date, wake and batch carry
// over, so a half-finished restore keeps its history.
std::optional<HibernationRecord>
HibernationRecord::remaining(const std::string &projectPath,
                             const std::function<bool(const std::string &)> &exists) const {
  HibernationRecord kept;
  kept.version = version;
  kept.date = date;
  kept.wake = wake;
  kept.batch = batch;
  for (const Entry &entry : entries) {
    // A folder that would lead out of the project is ignored, never tested.
    if (!isLexicallyRelativeInside(entry.folder))
      continue;
    // An existing folder counts as restored, whatever it contains; the caller's test decides what
    // exists.
    if (!exists(projectPath + "/" + entry.folder))
      kept.entries.push_back(entry);
  }
  if (kept.entries.empty())
    return std::nullopt;
  return kept;
}

namespace {

// The only programs a restore runs by name.
constexpr std::string_view restoreTools[] = {"pnpm",   "yarn",    "bun", "npm",    "uv",
                                             "poetry", "python3", "pod", "flutter"};

ActionPlan restorePlan(const RestoreStep &step, std::string executable) {
  ActionPlan plan;
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so "npm" becomes "restore.npm"
  // whole, while "tools/run" becomes "restore.run".
  plan.actionID =
      "restore." + std::string(std::string_view(step.tool).substr(step.tool.rfind('/') + 1));
  plan.executable = std::move(executable);
  plan.arguments = step.arguments;
  plan.fallback = ActionPlan::Fallback::none;
  plan.summary = LocalizedText::english(step.commandLine());
  return plan;
}

} // namespace

// An empty test is replaced by isExecutableFile here, so locate can call it without checking.
RestoreToolTable::RestoreToolTable(std::string home, ExecutableTest isExecutable)
    : home_(std::move(home)),
      isExecutable_(isExecutable ? std::move(isExecutable) : ExecutableTest(isExecutableFile)) {}

bool RestoreToolTable::isRestoreTool(std::string_view tool) {
  return std::find(std::begin(restoreTools), std::end(restoreTools), tool) !=
         std::end(restoreTools);
}

// The list of names is checked first; none of them holds a slash, so a candidate lies directly in
// a searched folder. The first folder with an executable match wins.
std::optional<std::string> RestoreToolTable::locate(std::string_view tool) const {
  if (!isRestoreTool(tool) || home_.empty() || home_.front() != '/')
    return std::nullopt;
  for (const std::string &folder : ActionRunner::searchPath(home_)) {
    const std::string candidate = folder + "/" + std::string(tool);
    if (isExecutable_(candidate))
      return candidate;
  }
  return std::nullopt;
}

// All or nothing: the first step that cannot be accepted discards the commands gathered so far and
// returns only the problem and its subject.
RestorePlan RestoreToolTable::plan(const std::vector<RestoreStep> &steps,
                                   const std::string &projectPath) const {
  auto refuse = [](RestorePlan::Problem problem, std::string subject) {
    RestorePlan plan;
    plan.problem = problem;
    plan.subject = std::move(subject);
    return plan;
  };
  struct stat facts;
  if (projectPath.empty() || projectPath.front() != '/' ||
      ::stat(projectPath.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
    return refuse(RestorePlan::Problem::projectUnusable, projectPath);

  RestorePlan plan;
  for (const RestoreStep &step : steps) {
    std::string executable;
    if (step.isProjectRelative()) {
      // Tests only where the path leads. A script that does not exist yet passes, since a missing
      // component ends the walk with success.
      if (!staysInsideProject(projectPath, step.tool))
        return refuse(RestorePlan::Problem::outsideProject, step.tool);
      executable = projectPath + "/" + step.tool;
    } else {
      const auto located = locate(step.tool);
      if (!located)
        return refuse(RestorePlan::Problem::toolNotFound, step.tool);
      executable = *located;
    }
    // The environment that "python3 -m venv" creates must not be written through a link.
    if (step.arguments.size() == 3 && step.arguments[0] == "-m" && step.arguments[1] == "venv" &&
        !staysInsideProject(projectPath, step.arguments[2]))
      return refuse(RestorePlan::Problem::outsideProject, step.arguments[2]);
    plan.commands.push_back({restorePlan(step, std::move(executable)), projectPath});
  }
  return plan;
}

} // namespace baylark
