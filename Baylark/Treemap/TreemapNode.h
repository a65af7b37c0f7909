#pragma once
#include <QSGNode>

#include "TreemapRenderer.h"

namespace baylark {

// The scene-graph side of the treemap: one geometry of all cells with the cell material and one
// of the ring with the ring material. It only uploads a frame built by TreemapRenderer.
class TreemapNode final : public QSGNode {
public:
  TreemapNode();
  void upload(const TreemapFrame &frame);

  int cellCount() const { return cellCount_; }

private:
  class QSGGeometryNode *cells_;
  class QSGGeometryNode *ring_;
  int cellCount_ = 0;
};

} // namespace baylark
