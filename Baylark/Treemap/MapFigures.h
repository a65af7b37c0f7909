#pragma once
#include <unordered_map>
#include <vector>

#include "Categorizer.h"
#include "ModelTypes.h"
#include "ScanTree.h"
#include "TreemapLayout.h"
#include "TreemapRenderer.h"

namespace baylark {

class AppModel;

// Each cell's colour by node.
using CellColors = std::unordered_map<int, Color3>;

// What the map shows of one layout: the cells the renderer draws, each cell's colour and the
// cells large enough to carry a label, in the layout's order.
struct MapFigures {
  std::vector<RenderCell> renderCells;
  CellColors cellColors;
  std::vector<TreemapCell> labelCells;
};

// A cell carries a label when it is a container with a title strip, or a leaf larger than
// 54 × 32 points.
bool carriesLabel(const TreemapCell &cell);

// The figures of `cells`, a layout of `tree` in pre-order (as TreemapLayout gives it). A leaf
// takes the tint of its category; a container the tint of the category with the most bytes among
// its visible leaves at any depth (the first met wins a tie), or its own category when none is
// visible. Linear in the cells, with no map keyed by node but the colours handed out; it only
// reads the tree and the categoriser.
MapFigures mapFigures(const std::vector<TreemapCell> &cells, const ScanTree &tree,
                      const Categorizer &categorizer);
// The figures of the model's cells; none while it has no tree and categories to draw them from.
MapFigures mapFigures(const AppModel &model);

} // namespace baylark
