#include "ProjectsFigures.h"

#include <algorithm>

#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"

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

std::string wakeNote(const DevProject &project, const TextContext &words) {
  if (!project.hibernated || !project.hibernated->wake)
    return {};
  std::string commands;
  for (const std::string &line : project.hibernated->wake->commands)
    commands += (commands.empty() ? "" : ", then ") + ("\u201C" + line + "\u201D");
  if (commands.empty())
    return words.text("Its last wake did not finish: wake it up again.");
  return words.format("Its last wake did not finish: wake it up again, or run %@ in its folder.",
                      {singleLine(commands)});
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
    card.caption = words.text(card.hibernated ? "freed" : "rebuildable");
    card.wakeNote = wakeNote(project, words);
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
          words.text("Restores dependencies with each tool's official command.")};
}

} // namespace baylark
