#pragma once
#include <set>
#include <string>
#include <vector>

#include "ArtefactKind.h"
#include "Kit/Palette.h"
#include "Kit/Wording.h"
#include "ProjectFinder.h"
#include "ScanTree.h"

// Every rule of the Projects screen as plain values: which projects it shows, each card's state,
// badge, texts and chips. The screen's presenter feeds it the model's values.
namespace baylark {

enum class ProjectCardState { busy, dormant, hibernated };
std::string_view rawValue(ProjectCardState state);

// The screen's colour: its badge, a hibernated card's badge, the chips and "Hibernate".
inline constexpr Rgb projectsTint = Palette::violet;

// Whether the project belongs to `tree` as it is now: its node is there, not removed, and still
// the project's folder. A project of an older tree, or one whose index now names another folder,
// is not shown and not acted on.
bool isShownProject(const DevProject &project, const ScanTree *tree);
// Each kind of the project's folders once (a hibernated project's: its record's), by the kinds'
// raw values in code-point order.
std::vector<ArtefactKind> chipKinds(const DevProject &project);
ProjectCardState cardState(const DevProject &project, const std::set<std::string> &busy);

struct ProjectCard {
  std::string path;
  std::string name;
  std::string shownPath; // the home as "~", one line
  ProjectCardState state = ProjectCardState::dormant;
  bool hibernated = false; // the look, busy or not
  std::string symbol;
  Rgb badge;
  std::vector<std::string> chips;
  // "· last change " and the relative date after the chips; "Last change " without any.
  std::string lastChange;
  std::string size;
  // "rebuildable", "freed", or "to rebuild" for a record that came with the folder.
  std::string caption;
  // What its record says beyond its size: that it came with the folder (no batch of this user's
  // journal wrote it), or that its last wake did not finish (a quit, a crash, a failed step)
  // and what to do; empty otherwise.
  std::string wakeNote;
  bool operator==(const ProjectCard &) const = default;
};

// One card per shown project, in the model's order.
std::vector<ProjectCard> projectCards(const std::vector<DevProject> &projects, const ScanTree *tree,
                                      const std::set<std::string> &busy, const std::string &home,
                                      double now, const TextContext &words);

struct ProjectsTexts {
  std::string title;
  std::string subtitle;
  std::string emptyTitle;
  std::string emptyDetail;
  std::string hibernate;
  std::string wake;
  std::string wakeTooltip;
};
ProjectsTexts projectsTexts(const TextContext &words);

} // namespace baylark
