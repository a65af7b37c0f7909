#include "ProjectsFigures.h"

#include <algorithm>
#include <set>
#include <string>

#include "HibernationRecord.h"
#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"
#include "WakeRule.h"

namespace baylark {

std::string_view rawValue(ProjectCardState state) {
  switch (state) {
  case ProjectCardState::busy:
    return "busy";
  case ProjectCardState::hibernated:
    return "hibernated";
  case ProjectCardState::dormant:
    break;
  }
  return "dormant";
}

bool isShownProject(const DevProject &project, const ScanTree *tree) {
  return tree && project.node >= 0 && project.node < tree->count() &&
         !tree->isRemoved(project.node) && tree->path(project.node) == project.path;
}

std::vector<ArtefactKind> chipKinds(const DevProject &project) {
  std::vector<ArtefactKind> kinds;
  const auto add = [&](ArtefactKind kind) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
      kinds.push_back(kind);
  };
  // A hibernated project shows what its record says went to the Trash.
  if (project.hibernated)
    for (const HibernationRecord::Entry &entry : project.hibernated->entries)
      add(entry.kind);
  else
    for (const DevProject::Artefact &artefact : project.artefacts)
      add(artefact.kind);
  std::sort(kinds.begin(), kinds.end(), [](ArtefactKind a, ArtefactKind b) {
    return artefact_kind::rawValue(a) < artefact_kind::rawValue(b);
  });
  return kinds;
}

ProjectCardState cardState(const DevProject &project, const std::set<std::string> &busy) {
  if (busy.count(project.path))
    return ProjectCardState::busy;
  return project.hibernated ? ProjectCardState::hibernated : ProjectCardState::dormant;
}

namespace {

// A path inside the project as it reads from the project folder.
std::string relativeTo(const DevProject &project, const std::string &path) {
  return path.starts_with(project.path + "/") ? path.substr(project.path.size() + 1) : path;
}

std::string quoted(const std::string &text) { return "\u201C" + text + "\u201D"; }

// The names in the project folder as the scan saw them: what the restore table chooses by.
std::set<std::string> scannedNames(const DevProject &project, const ScanTree &tree) {
  std::set<std::string> names;
  for (const int child : tree.childRange(project.node))
    if (!tree.isRemoved(child))
      names.insert(std::string(tree.nameBytes(child)));
  return names;
}

// Commands quoted, joined by ", then ": what the card names, from the record's kinds and the
// files beside them, never from text in the file.
std::string quotedCommands(const std::vector<RestoreStep> &steps) {
  std::string commands;
  for (const RestoreStep &step : steps)
    commands += (commands.empty() ? "" : ", then ") + quoted(step.commandLine());
  return singleLine(commands);
}

// What Wake Up will do with the user's folders, by the rule the wake itself keeps (wakeOutlook):
// `lead`, the sentence on what comes back and what is rebuilt (none: `outlook` says it), then
// what stays as it is, what stays in the Trash and why, and what is left to the user and why.
std::string wakePromise(const WakeOutlook &outlook, const std::optional<std::string> &lead,
                        const TextContext &words, const std::string &home) {
  const auto lines = [](const std::vector<std::string> &folders) {
    std::vector<std::string> shown;
    for (const std::string &folder : folders)
      shown.push_back(singleLine(folder));
    return shown;
  };
  std::vector<std::string> rebuilt, resumed;
  for (const WakeOutlook::Rebuild &rebuild : outlook.rebuilds) {
    if (!rebuild.leftToUser())
      rebuilt.push_back(singleLine(rebuild.folder));
    if (!rebuild.leftToUser() && rebuild.resumes)
      resumed.push_back(singleLine(rebuild.folder));
  }
  const std::string commands = quotedCommands(outlook.steps());
  std::vector<std::string> sentences;
  const std::vector<std::string> back = lines(outlook.foldersWith(WakeFate::putBack));
  if (lead)
    sentences.push_back(*lead);
  else if (!back.empty() && !commands.empty())
    sentences.push_back(
        words.format("Wake Up puts %@ back from the Trash and runs %@ for the rest.",
                     {words.list(back), commands}));
  else if (!back.empty())
    sentences.push_back(words.format("Wake Up puts %@ back from the Trash.", {words.list(back)}));
  else if (!commands.empty())
    sentences.push_back(
        words.format("Wake Up rebuilds %@ with %@.", {words.list(rebuilt), commands}));
  for (const std::string &folder : resumed)
    sentences.push_back(words.format("Wake Up finishes the %@ its last wake began.", {folder}));
  std::vector<std::string> keptBeside, there;
  for (const WakeOutlook::Folder &folder : outlook.folders) {
    if (folder.fate == WakeFate::alreadyThere)
      (folder.copyInTrash ? keptBeside : there).push_back(singleLine(folder.folder));
    if (folder.fate == WakeFate::rebuild && folder.copyInTrash)
      sentences.push_back(
          words.format("The hibernated %@ stays in the Trash, moved there from %@.",
                       {singleLine(folder.folder), singleLine(displayPath(folder.from, home))}));
    if (folder.fate == WakeFate::rebuild && !folder.cannotComeBack.empty())
      sentences.push_back(words.format("The hibernated %@ cannot come back from the Trash: %@.",
                                       {singleLine(folder.folder), folder.cannotComeBack}));
  }
  if (!keptBeside.empty())
    sentences.push_back(words.format(
        countedKey("%@ is already there: Wake Up leaves it as it is, and its hibernated copy "
                   "stays in the Trash.",
                   "%@ are already there: Wake Up leaves them as they are, and their hibernated "
                   "copies stay in the Trash.",
                   keptBeside.size()),
        {words.list(keptBeside)}));
  if (!there.empty())
    sentences.push_back(words.format(
        countedKey("%@ is already there: Wake Up leaves it as it is.",
                   "%@ are already there: Wake Up leaves them as they are.", there.size()),
        {words.list(there)}));
  for (const WakeOutlook::Rebuild &rebuild : outlook.rebuilds)
    if (rebuild.leftToUser())
      sentences.push_back(
          words.format("Wake Up leaves %@ to you: %@.",
                       {quotedCommands(rebuild.steps), singleLine(rebuild.whyLeftToUser())}));
  std::string note;
  for (const std::string &sentence : sentences)
    note += (note.empty() ? "" : " ") + sentence;
  return note;
}

// What a card says of a record whose last wake did not finish: what to do, with the commands the
// next wake runs; nothing to lead with where Wake Up puts folders back or leaves all to the user.
std::optional<std::string> unfinishedLead(const WakeOutlook &outlook, const TextContext &words) {
  const std::string commands = quotedCommands(outlook.steps());
  const bool others = !outlook.foldersWith(WakeFate::putBack).empty() ||
                      std::any_of(outlook.rebuilds.begin(), outlook.rebuilds.end(),
                                  [](const auto &rebuild) { return rebuild.leftToUser(); });
  if (!others && commands.empty())
    return words.text("Its last wake did not finish: wake it up again.");
  if (!others)
    return words.format("Its last wake did not finish: wake it up again, or run %@ in its folder.",
                        {commands});
  return std::nullopt;
}

// What a hibernated card says of its record beyond its size. A record no batch of this user's
// journal wrote came with the folder: it is said so, and nothing it holds is shown as advice.
// Of a wake that did not finish: the complete folders a restore put back beside what the wake
// began, else what the next wake does. Else what Wake Up does.
std::string recordNote(const DevProject &project, const ScanTree &tree, const TextContext &words,
                       const std::string &home) {
  if (!project.hibernated)
    return {};
  if (!project.recordedHere)
    return words.text("Its hibernation record came with the folder: Baylark did not hibernate it "
                      "here.");
  const WakeOutlook outlook =
      wakeOutlook(*project.hibernated, project.wakeFacts, scannedNames(project, tree));
  if (!project.hibernated->wake)
    return wakePromise(outlook, std::nullopt, words, home);
  if (project.restoredBeside.size() == 1) {
    const auto &[folder, restored] = project.restoredBeside.front();
    return words.format("Its last wake did not finish: the complete %@ is %@, put back from "
                        "History beside the one the wake began.",
                        {singleLine(folder), quoted(singleLine(relativeTo(project, restored)))});
  }
  if (!project.restoredBeside.empty()) {
    std::string copies;
    for (const auto &[folder, restored] : project.restoredBeside)
      copies += (copies.empty() ? "" : ", ") + quoted(relativeTo(project, restored));
    return words.format("Its last wake did not finish: the complete folders are %@, put back "
                        "from History beside the ones the wake began.",
                        {singleLine(copies)});
  }
  const std::optional<std::string> lead = unfinishedLead(outlook, words);
  const std::string promise = wakePromise(outlook, lead, words, home);
  return lead ? promise : words.text("Its last wake did not finish.") + " " + promise;
}

} // namespace

std::vector<ProjectCard> projectCards(const std::vector<DevProject> &projects, const ScanTree *tree,
                                      const std::set<std::string> &busy, const std::string &home,
                                      double now, const TextContext &words) {
  std::vector<ProjectCard> cards;
  for (const DevProject &project : projects) {
    if (!isShownProject(project, tree))
      continue;
    ProjectCard card;
    card.path = project.path;
    card.name = singleLine(project.name);
    card.shownPath = singleLine(displayPath(project.path, home));
    card.state = cardState(project, busy);
    card.hibernated = project.hibernated.has_value();
    card.symbol = card.hibernated ? "moon.zzz.fill" : "folder.fill";
    card.badge = card.hibernated ? Palette::violet : Palette::blue;
    for (const ArtefactKind kind : chipKinds(project))
      card.chips.push_back(title(kind, words.languages));
    // The dot parts the date from the chips; alone on its line it starts the sentence.
    const std::string date = words.relativeDate(double(project.lastActivity), now);
    card.lastChange = card.chips.empty() ? words.format("Last change %@", {date})
                                         : words.format("\u00B7 last change %@", {date});
    card.size =
        words.bytes(card.hibernated ? project.hibernated->totalBytes() : project.artefactBytes());
    // What a record that came with the folder says was freed, this application did not free.
    card.caption = words.text(!card.hibernated       ? "rebuildable"
                              : project.recordedHere ? "freed"
                                                     : "to rebuild");
    card.wakeNote = recordNote(project, *tree, words, home);
    cards.push_back(std::move(card));
  }
  return cards;
}

ProjectsTexts projectsTexts(const TextContext &words) {
  return {words.text("Projects"),
          words.text("Hibernate projects you haven't touched in a while: the code stays, "
                     "rebuildable folders go. Wake them up any time."),
          words.text("No dormant project found"),
          words.text("Projects untouched for 30 days with dependencies or build folders appear "
                     "here."),
          words.text("Hibernate"),
          words.text("Wake Up"),
          words.text("Puts its folders back from the Trash as they were; what is no longer "
                     "there is rebuilt with each tool's official command.")};
}

} // namespace baylark
