#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Kit/Palette.h"
#include "ModelTypes.h"

namespace baylark {

// One cell handed to the treemap renderer.
struct RenderCell {
  int node = 0;
  TreemapRect rect; // map coordinates
  Color3 color;
  bool isContainer = false;
  int depth = 0;
  bool operator==(const RenderCell &) const = default;
};

// One instance handed to the shaders: three lanes of four floats, 48 bytes.
// rect: left, top, width, height (points). color: straight (not premultiplied) red, green,
// blue and alpha; the fragment shader premultiplies. style: corner radius, edge weight
// (1.0 container, 1.2 leaf, ring width on the ring), leaf under the pointer, container flag.
struct GPUCell {
  std::array<float, 4> rect{};
  std::array<float, 4> color{};
  std::array<float, 4> style{};
  bool operator==(const GPUCell &) const = default;
};
static_assert(sizeof(GPUCell) == 48);

// The view's bounds in points, pixels per point, and 1.
struct FrameUniforms {
  float width = 0, height = 0, scale = 1, one = 1;
  bool operator==(const FrameUniforms &) const = default;
};
static_assert(sizeof(FrameUniforms) == 16);

// Everything one frame draws: the cells (current cells, then the leaving ones over them) and
// the selection ring drawn over all of them.
struct TreemapFrame {
  FrameUniforms uniforms;
  std::vector<GPUCell> cells;
  std::optional<GPUCell> ring;
  // A transition still runs after this frame: the host keeps drawing.
  bool animating = false;

  // Instance data of at most 4096 bytes fits inline in a draw command.
  static constexpr std::size_t inlineBytes = 4096;
  bool fitsInline() const { return cells.size() * sizeof(GPUCell) <= inlineBytes; }
};

// The ground that dark shading mixes towards.
inline constexpr Rgb darkGround{0.12f, 0.12f, 0.135f};

// A leaf cell's colour (also a leaving cell's) at `depth`.
Rgb shadeLeaf(Rgb base, int depth, bool dark);
// A container cell's colour; `hovered` shows more of its own colour.
Rgb shadeContainer(Rgb base, int depth, bool dark, bool hovered);
// Corner radii in points.
float containerRadius(int depth);
float leafRadius(int depth);
// The selection ring's colour.
Rgba ringColor(bool dark);

// The transition state and the per-frame instance data of the treemap, as plain computation:
// the scene-graph item only uploads what renderFrame builds. Times are seconds on a monotonic
// clock handed in by the caller. Not thread-safe; one owner.
class TreemapRenderer {
public:
  static constexpr double animationDuration = 0.38;
  static constexpr float ringWidth = 2.5f;

  std::optional<int> hover;
  std::optional<int> selection;
  bool dark = false;

  // Hands over a new layout. An animated change with cells already shown moves every cell from
  // where it stands now; new cells grow out of `origin` (or stand in place without one);
  // vanished leaf cells shrink and fade; vanished containers go at once. The first cells are
  // never animated.
  void setCells(std::vector<RenderCell> cells, bool animate, std::optional<TreemapRect> origin,
                double now);

  // Builds one frame for a view of `boundsWidth` × `boundsHeight` points drawn into
  // `drawableWidth` pixels across. Ends the transition on the first frame that reaches its end.
  // Cells with a non-finite or empty displayed rectangle are left out.
  TreemapFrame renderFrame(double now, double boundsWidth, double boundsHeight,
                           double drawableWidth);

  // 0 at the start of a transition, 1 at its end and when none runs (ease-out cubic).
  double progress(double now) const;
  // Where a current cell stands at progress t.
  TreemapRect displayedRect(const RenderCell &cell, double t) const;

  bool isAnimating() const { return isAnimating_; }
  double animationStart() const { return animationStart_; }
  const std::vector<RenderCell> &cells() const { return cells_; }
  const std::vector<RenderCell> &leaving() const { return leaving_; }
  const std::unordered_map<int, TreemapRect> &from() const { return from_; }

private:
  std::unordered_map<int, TreemapRect> from_;
  std::vector<RenderCell> cells_;
  std::vector<RenderCell> leaving_;
  double animationStart_ = 0;
  bool isAnimating_ = false;
};

} // namespace baylark
