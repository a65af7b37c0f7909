/*
 * Puts a finished treemap frame on screen through the Qt Quick scene graph. Two geometry nodes,
 * the cells and the ring above them, share a vertex layout and a vertex shader but differ in their
 * fragment shader. An upload refills both and marks them dirty; when the scene graph then renders,
 * it has updateUniformData copy matrix, opacity and frame uniforms into the shader's buffer. The
 * vertex layout and buffer offsets here must agree with the shaders.
 */
#include "TreemapNode.h"

#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <cstring>

namespace baylark {

namespace {

// Each quad corner carries its position in map points and the cell's three lanes.
struct CellVertex {
  float x, y;
  std::array<float, 4> rect, color, style;
};
// Two position floats and three lanes of four make 14 floats, 56 bytes. The attributes are read as
// tightly packed, so padding would shift them.
static_assert(sizeof(CellVertex) == 56);

const QSGGeometry::AttributeSet &cellAttributes() {
  // Static because a QSGGeometry keeps a reference to its attribute set, which must outlive every
  // node.
  static const QSGGeometry::Attribute attributes[] = {
      QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType,
                                                      QSGGeometry::PositionAttribute),
      QSGGeometry::Attribute::createWithAttributeType(1, 4, QSGGeometry::FloatType,
                                                      QSGGeometry::UnknownAttribute),
      QSGGeometry::Attribute::createWithAttributeType(2, 4, QSGGeometry::FloatType,
                                                      QSGGeometry::UnknownAttribute),
      QSGGeometry::Attribute::createWithAttributeType(3, 4, QSGGeometry::FloatType,
                                                      QSGGeometry::UnknownAttribute),
  };
  static const QSGGeometry::AttributeSet set{4, sizeof(CellVertex), attributes};
  return set;
}

class CellShader final : public QSGMaterialShader {
public:
  explicit CellShader(const char *fragment) {
    setShaderFileName(VertexStage, QStringLiteral(":/baylark/treemap/cellVertex.vert.qsb"));
    setShaderFileName(FragmentStage, QString::fromLatin1(fragment));
  }
  bool updateUniformData(RenderState &state, QSGMaterial *newMaterial,
                         QSGMaterial *oldMaterial) override;
};

class CellMaterial final : public QSGMaterial {
public:
  explicit CellMaterial(bool ring) : ring(ring) {
    // The shaders place quads from map points, so the renderer must not pre-transform them.
    setFlag(Blending | RequiresFullMatrix);
  }
  QSGMaterialType *type() const override {
    // The scene graph tells materials apart by these addresses and reuses a shader per type, so
    // two fragment shaders need two types.
    static QSGMaterialType cellType, ringType;
    return ring ? &ringType : &cellType;
  }
  QSGMaterialShader *createShader(QSGRendererInterface::RenderMode) const override {
    return new CellShader(ring ? ":/baylark/treemap/ringFragment.frag.qsb"
                               : ":/baylark/treemap/cellFragment.frag.qsb");
  }
  int compare(const QSGMaterial *other) const override {
    // The renderer compares materials of the same type only, so the cast holds and `ring` need not
    // be compared.
    const auto *o = static_cast<const CellMaterial *>(other);
    return std::memcmp(&uniforms, &o->uniforms, sizeof uniforms);
  }

  const bool ring;
  FrameUniforms uniforms;
};

bool CellShader::updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) {
  QByteArray *data = state.uniformData();
  // std140: mat4 at 0, float at 64, vec4 at 80.
  if (data->size() < 96)
    return false;
  if (state.isMatrixDirty())
    std::memcpy(data->data(), state.combinedMatrix().constData(), 64);
  if (state.isOpacityDirty()) {
    const float opacity = state.opacity();
    std::memcpy(data->data() + 64, &opacity, 4);
  }
  std::memcpy(data->data() + 80, &static_cast<CellMaterial *>(newMaterial)->uniforms, 16);
  return true;
}

QSGGeometryNode *makeNode(bool ring) {
  auto *node = new QSGGeometryNode;
  // Indices are 32-bit because each cell takes four vertices: 16-bit ones would run out at 16,384
  // cells.
  auto *geometry = new QSGGeometry(cellAttributes(), 0, 0, QSGGeometry::UnsignedIntType);
  geometry->setDrawingMode(QSGGeometry::DrawTriangles);
  node->setGeometry(geometry);
  // With this flag and OwnsMaterial below, the node deletes its geometry and material itself.
  node->setFlag(QSGNode::OwnsGeometry);
  node->setMaterial(new CellMaterial(ring));
  node->setFlag(QSGNode::OwnsMaterial);
  return node;
}

// Four corners and two triangles per cell.
void fill(QSGGeometryNode *node, const GPUCell *cells, std::size_t count,
          const FrameUniforms &uniforms) {
  QSGGeometry *geometry = node->geometry();
  // Allocating discards the previous contents, so everything is written anew. A count of 0 leaves
  // nothing to draw, which is how the ring disappears.
  geometry->allocate(int(count * 4), int(count * 6));
  auto *vertex = static_cast<CellVertex *>(geometry->vertexData());
  quint32 *index = geometry->indexDataAsUInt();
  for (std::size_t i = 0; i < count; ++i) {
    const GPUCell &cell = cells[i];
    const float left = cell.rect[0], top = cell.rect[1];
    const float right = left + cell.rect[2], bottom = top + cell.rect[3];
    const float xs[4] = {left, right, left, right};
    const float ys[4] = {top, top, bottom, bottom};
    for (int corner = 0; corner < 4; ++corner)
      *vertex++ = {xs[corner], ys[corner], cell.rect, cell.color, cell.style};
    // Corners run top left, top right, bottom left, bottom right, and the two triangles share the
    // diagonal 1-2. The second cell starts at vertex 4 and gets the indices 4, 5, 6, 6, 5, 7.
    const quint32 first = quint32(i * 4);
    for (const quint32 offset : {0u, 1u, 2u, 2u, 1u, 3u})
      *index++ = first + offset;
  }
  static_cast<CellMaterial *>(node->material())->uniforms = uniforms;
  // The scene graph does not notice direct writes to the buffers or the material; without these
  // flags it would keep drawing the old frame.
  node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
}

} // namespace

TreemapNode::TreemapNode() : cells_(makeNode(false)), ring_(makeNode(true)) {
  // Children are painted in the order they are appended, so the ring must follow the cells to lie
  // on top.
  appendChildNode(cells_);
  appendChildNode(ring_);
}

void TreemapNode::upload(const TreemapFrame &frame) {
  fill(cells_, frame.cells.data(), frame.cells.size(), frame.uniforms);
  cellCount_ = int(frame.cells.size());
  if (frame.ring)
    fill(ring_, &*frame.ring, 1, frame.uniforms);
  else
    fill(ring_, nullptr, 0, frame.uniforms);
}

} // namespace baylark
