/*
 * Turns laid-out cells into frames for the GPU and animates the change from one layout to the
 * next. An animated setCells records where the old cells stand at that moment and keeps vanished
 * leaves for a fade; renderFrame then interpolates by the eased progress, shades each cell and
 * adds the selection's ring. Both take the time from the caller, so they must be given the same
 * clock. The first frame at or past the end drops the transition state.
 */
#include "TreemapRenderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace baylark {

namespace {

Rgb rgbOf(const Color3 &c) { return {c.red, c.green, c.blue}; }

std::array<float, 4> lanes(Rgb c, float alpha) { return {c.r, c.g, c.b, alpha}; }
std::array<float, 4> lanes(const TreemapRect &r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

// Only rectangles the shaders can place: finite, and not empty.
bool drawable(const std::array<float, 4> &r) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]) &&
         r[2] > 0 && r[3] > 0;
}

TreemapRect lerp(const TreemapRect &a, const TreemapRect &b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.width + t * (b.width - a.width),
          a.height + t * (b.height - a.height)};
}

} // namespace

// Deeper leaves move further from their tint, up to a cap: in the light theme depth 2 mixes in
// 0.14 of white, and from depth 6 on it stays at 0.3.
Rgb shadeLeaf(Rgb base, int depth, bool dark) {
  const float d = float(depth);
  if (dark)
    return mixColor(base, darkGround, std::min(0.04f + 0.03f * d, 0.16f));
  return mixTowardWhite(base, std::min(0.04f + 0.05f * d, 0.3f));
}

// Hovering mixes in less ground or white than usual, so the tint comes out stronger: at depth 0 in
// the light theme 0.74 instead of 0.82.
Rgb shadeContainer(Rgb base, int depth, bool dark, bool hovered) {
  const float d = float(depth);
  if (dark)
    return mixColor(base, darkGround, hovered ? 0.5f : std::min(0.6f + 0.03f * d, 0.7f));
  return mixTowardWhite(base, hovered ? 0.74f : std::min(0.82f + 0.03f * d, 0.92f));
}

float containerRadius(int depth) { return std::max(12.0f - 2.0f * float(depth), 6.0f); }
float leafRadius(int depth) { return std::max(9.0f - 1.5f * float(depth), 4.0f); }

Rgba ringColor(bool dark) {
  return dark ? Rgba{0.96f, 0.96f, 0.98f, 1.0f} : Rgba{0.11f, 0.11f, 0.12f, 1.0f};
}

double TreemapRenderer::progress(double now) const {
  if (!isAnimating_)
    return 1;
  const double p = std::clamp((now - animationStart_) / animationDuration, 0.0, 1.0);
  // A cubic ease-out: halfway through the time, 1 - 0.5³ = 0.875 of the way is done.
  return 1 - std::pow(1 - p, 3);
}

TreemapRect TreemapRenderer::displayedRect(const RenderCell &cell, double t) const {
  if (t >= 1)
    return cell.rect;
  const auto it = from_.find(cell.node);
  return it == from_.end() ? cell.rect : lerp(it->second, cell.rect, t);
}

void TreemapRenderer::setCells(std::vector<RenderCell> cells, bool animate,
                               std::optional<TreemapRect> origin, double now) {
  if (!animate || cells_.empty()) {
    // A running transition keeps its clock; the cells simply stand at their targets.
    from_.clear();
    leaving_.clear();
    cells_ = std::move(cells);
    return;
  }
  // Read before the clock restarts below, so a change in mid-transition continues from the
  // rectangles on screen instead of jumping.
  const double t = progress(now);
  std::unordered_map<int, TreemapRect> shown;
  shown.reserve(cells_.size());
  for (const RenderCell &cell : cells_)
    shown.emplace(cell.node, displayedRect(cell, t));

  std::unordered_map<int, TreemapRect> from;
  from.reserve(cells.size());
  std::unordered_set<int> arriving;
  arriving.reserve(cells.size());
  for (const RenderCell &cell : cells) {
    arriving.insert(cell.node);
    const auto it = shown.find(cell.node);
    // A node already shown moves from where it stands. A new one grows out of `origin`, or without
    // one starts at its target and does not move.
    from[cell.node] = it != shown.end() ? it->second : origin.value_or(cell.rect);
  }
  std::vector<RenderCell> leaving;
  for (const RenderCell &cell : cells_) {
    // Vanished containers go at once; only leaves stay on to fade.
    if (cell.isContainer || arriving.contains(cell.node))
      continue;
    RenderCell gone = cell;
    gone.rect = shown[cell.node];
    leaving.push_back(gone);
  }
  // Replaced only now, because the rectangles above were computed from the old from_ and cells_.
  from_ = std::move(from);
  leaving_ = std::move(leaving);
  cells_ = std::move(cells);
  animationStart_ = now;
  isAnimating_ = true;
}

TreemapFrame TreemapRenderer::renderFrame(double now, double boundsWidth, double boundsHeight,
                                          double drawableWidth) {
  double t = progress(now);
  // Ended before the frame is filled in, so the last frame shows exact targets and already reports
  // that it is not animating.
  if (isAnimating_ && t >= 1) {
    isAnimating_ = false;
    from_.clear();
    leaving_.clear();
  }
  if (!isAnimating_)
    t = 1;

  TreemapFrame frame;
  frame.animating = isAnimating_;
  const double width = std::isfinite(boundsWidth) ? boundsWidth : 0;
  // Pixels per point: a drawable 2800 wide over 1400 points gives 2. The lower bound of 1 avoids
  // dividing by zero.
  const double scale = std::isfinite(drawableWidth) ? drawableWidth / std::max(width, 1.0) : 1;
  frame.uniforms = {float(width), float(std::isfinite(boundsHeight) ? boundsHeight : 0),
                    float(scale), 1.0f};

  frame.cells.reserve(cells_.size() + leaving_.size());
  for (const RenderCell &cell : cells_) {
    GPUCell gpu;
    gpu.rect = lanes(displayedRect(cell, t));
    if (!drawable(gpu.rect))
      continue;
    const Rgb base = rgbOf(cell.color);
    if (cell.isContainer) {
      const float radius = containerRadius(cell.depth);
      gpu.style = {radius, 1.0f, 0.0f, 1.0f};
      gpu.color = lanes(shadeContainer(base, cell.depth, dark, hover == cell.node), 1.0f);
    } else {
      const float radius = leafRadius(cell.depth);
      gpu.style = {radius, 1.2f, hover == cell.node ? 1.0f : 0.0f, 0.0f};
      gpu.color = lanes(shadeLeaf(base, cell.depth, dark), 1.0f);
    }
    // The ring copies the cell's current rectangle and radius, so it follows a moving cell; a
    // selection without a drawn cell gets no ring.
    if (selection == cell.node) {
      const Rgba ring = ringColor(dark);
      frame.ring =
          GPUCell{gpu.rect, {ring.r, ring.g, ring.b, ring.a}, {gpu.style[0], ringWidth, 0, 0}};
    }
    frame.cells.push_back(gpu);
  }
  for (const RenderCell &cell : leaving_) {
    // Shrinks towards the centre while fading: at t = 0.5 a leaf 100 wide is inset by 25 and has
    // alpha 0.5.
    const TreemapRect shrunk = cell.rect.insetBy(t * cell.rect.width / 2, t * cell.rect.height / 2);
    if (!(shrunk.width > 0.5 && shrunk.height > 0.5))
      continue;
    GPUCell gpu;
    gpu.rect = lanes(shrunk);
    if (!drawable(gpu.rect))
      continue;
    gpu.color = lanes(shadeLeaf(rgbOf(cell.color), cell.depth, dark), float(1 - t));
    gpu.style = {leafRadius(cell.depth), 1.2f, 0.0f, 0.0f};
    frame.cells.push_back(gpu);
  }
  return frame;
}

} // namespace baylark
