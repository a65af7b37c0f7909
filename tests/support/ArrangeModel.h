#pragma once
#include <utility>

#include "AppModel.h"

namespace bltest {

// The tests' one door to the model's fields: puts the model in a state directly, as its own code
// would, where no user action leads there in one step (a finished tree, a removal under way, a
// toast). Each write goes through the field's own setter, so it notifies by the field's rule.
// What a screen does (select, hover, show, search...) tests do through the model's actions. Two
// of the model's own steps can be run alone too, for a test or a bench that needs that one step.
class ArrangeModel {
  // The setter's value type, named inside this friend so that a private setter may be named.
  template <class> struct ValueOf;
  template <class T> struct ValueOf<void (baylark::AppModel::*)(T)> { using type = T; };

public:
  explicit ArrangeModel(baylark::AppModel &model) : model_(model) {}

#define BL_ARRANGE(setter)                                                                         \
  ArrangeModel &setter(typename ValueOf<decltype(&baylark::AppModel::setter)>::type value) {       \
    model_.setter(std::move(value));                                                               \
    return *this;                                                                                  \
  }
  BL_ARRANGE(setPhase)
  BL_ARRANGE(setTarget)
  BL_ARRANGE(setTree)
  BL_ARRANGE(setCategorizer)
  BL_ARRANGE(setMatches)
  BL_ARRANGE(setCategoryTotals)
  BL_ARRANGE(setFocusTotals)
  BL_ARRANGE(setVolume)
  BL_ARRANGE(setFocus)
  BL_ARRANGE(setSearchResults)
  BL_ARRANGE(setQuickLookURL)
  BL_ARRANGE(setCells)
  BL_ARRANGE(setLayoutGeneration)
  BL_ARRANGE(setAnimateNextLayout)
  BL_ARRANGE(setZoomOrigin)
  BL_ARRANGE(setMapSize)
  BL_ARRANGE(setCollector)
  BL_ARRANGE(setIsRemoving)
  BL_ARRANGE(setFlights)
  BL_ARRANGE(setLastBatch)
  BL_ARRANGE(setCatalog)
  BL_ARRANGE(setDownloadFindings)
  BL_ARRANGE(setCloudScans)
  BL_ARRANGE(setGhostReport)
  BL_ARRANGE(setPendingGoal)
  BL_ARRANGE(setInstalledApps)
  BL_ARRANGE(setProjects)
  BL_ARRANGE(setHibernatedProjects)
  BL_ARRANGE(setBusyProjects)
  BL_ARRANGE(setReconciliation)
  BL_ARRANGE(setPendingTrash)
  BL_ARRANGE(setHasFullDiskAccess)
  BL_ARRANGE(setLimitedMode)
#undef BL_ARRANGE

  // Leftovers as the model's search finds them: each place with the look that search takes, so
  // an uninstall moves it along that road.
  ArrangeModel &setAppLeftovers(baylark::AppLeftovers value) {
    const std::string home = model_.env_.user->homeFolder();
    for (const auto &[app, found] : value)
      for (const baylark::Leftover &leftover : found)
        model_.uninstallRoads_.insert_or_assign(
            leftover.path,
            baylark::ScannedPath::look(baylark::ScannedPath::anchorFor(leftover.path, home),
                                       leftover.path));
    model_.setAppLeftovers(std::move(value));
    return *this;
  }
  // Finds the projects and Downloads findings of the shown tree again.
  ArrangeModel &discoverFindings() {
    model_.discoverFindings();
    return *this;
  }
  // Lays the map out again.
  ArrangeModel &relayout(bool animated) {
    model_.relayout(animated);
    return *this;
  }

private:
  baylark::AppModel &model_;
};

inline ArrangeModel arrange(baylark::AppModel &model) { return ArrangeModel(model); }

} // namespace bltest
