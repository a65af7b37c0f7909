#pragma once
#include "Kit/QuickAccessibleGroup.h"

namespace baylark {

// The map for assistive technology: one container ("Storage map", valued with the focused
// folder's name) whose children are the view's interactive cells (at most 150), each a button
// labelled with the item's status line, selected when it is the model's selection, whose
// default action selects it and whose named actions zoom, collect, ask to trash and reveal.
using TreemapAccessible = GroupAccessible;
using TreemapCellAccessible = GroupCellAccessible;

// Makes the map's interfaces the ones assistive technology gets; once per process.
void installTreemapAccessibility();

} // namespace baylark
