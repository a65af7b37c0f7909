#pragma once
#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "AppModel.h"
#include "Executor.h"
#include "Kit/QuickAccessibleGroup.h"
#include "Kit/QuickTaps.h"
#include "MapFigures.h"
#include "TreemapMenu.h"
#include "TreemapRenderer.h"

class QPropertyAnimation;
class QFontMetricsF;

namespace baylark {

class TreemapView;

// What a map label shows of `text` in `width` points: the text, or the text cut at its end with
// an ellipsis; nothing when not one letter or digit fits beside the ellipsis, or when `whole` (a
// size, which a cut would misstate) does not fit whole.
QString fittedLabel(const QString &text, const QFontMetricsF &metrics, double width, bool whole);

// The names and sizes over the larger cells; takes no pointer events.
class TreemapLabelLayer final : public QQuickPaintedItem {
  Q_OBJECT
public:
  explicit TreemapLabelLayer(TreemapView *view);
  void paint(QPainter *painter) override;

private:
  TreemapView *view_;
};

// The treemap of the focused folder: cells on the GPU through the scene graph (none with the
// software backend), labels over them, hover, clicks and the context menu, every action carried
// out by the model. It reports its size to the model and, only when the layout generation moved,
// draws the figures of the model's cells (mapFigures); assistive technology reads it through
// TreemapAccessible. Main thread only, apart from updatePaintNode, which Qt runs while the main
// thread waits. In QML: TreemapView { model: ...; dark: ... }, with the menu shown by the host
// (TreemapPane) on contextMenuRequested.
class TreemapView : public QQuickItem, public AccessibleGroup {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(baylark::AppModel *model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
public:
  explicit TreemapView(QQuickItem *parent = nullptr);
  ~TreemapView() override;

  void setModel(AppModel *model);
  AppModel *model() const { return model_; }
  bool dark() const { return dark_; }
  void setDark(bool dark);
  // How long a single click waits for a second one, in seconds (on the model's executor).
  void setDoubleClickInterval(double seconds) { doubleClickInterval_ = seconds; }

  const TreemapRenderer &renderer() const { return renderer_; }
  // Hands the renderer a layout's figures and shows their labels: the model's layout comes here
  // whenever its generation moves. In an animated change new cells grow out of `origin`.
  void showFigures(MapFigures figures, bool animate, std::optional<TreemapRect> origin);
  // The cells that carry a label and the cells' colours, of the figures last shown.
  const std::vector<TreemapCell> &labelCells() const { return labelCells_; }
  const CellColors &cellColors() const { return cellColors_; }
  // The model's layout generation last handed to the renderer; -1 before the first.
  int generation() const { return generation_; }
  TreemapLabelLayer *labelLayer() const { return labels_; }
  // Cells are drawn only where the scene graph has a GPU pipeline; known after the first frame.
  bool drawsCells() const { return drawsCells_; }

  // The pointer's part, in the view's own coordinates.
  void handleHover(std::optional<QPointF> point);
  void handleTap(QPointF point);
  void handleDoubleTap(QPointF point);
  // Opens the menu of the hovered node (else the selected one); false when it has no items.
  bool requestContextMenu(QPointF point);
  Q_INVOKABLE QStringList menuTitles() const;
  // Each item's title, whether it is enabled and why not ("title", "enabled", "tooltip").
  Q_INVOKABLE QVariantList menuItems() const;
  Q_INVOKABLE void triggerMenuItem(int index);
  std::optional<int> menuTarget() const { return menuTarget_; }

  // The text drawn for a node: the model's display name.
  QString displayName(int node) const;

  // Accessibility: the map is one container ("Storage map", valued with the focused folder's
  // name) whose children are the interactive cells, each a button with four named actions.
  struct AccessibleCell {
    int node = 0;
    QRectF rect;
    QString label;
    bool selected = false;
  };
  static QString accessibleName() { return QStringLiteral("Storage map"); }
  QString accessibleValue() const;
  std::vector<AccessibleCell> accessibilityCells() const;
  static QStringList accessibilityActionNames();
  // The default action selects the cell's node; the named ones follow accessibilityActionNames.
  void performAccessibilityDefault(int node);
  void performAccessibilityAction(int node, int index);

  // The group that assistive technology reads (TreemapAccessible).
  QString groupName() const override { return accessibleName(); }
  QString groupValue() const override { return accessibleValue(); }
  std::vector<Cell> groupCells() const override;
  QStringList cellActionNames() const override { return accessibilityActionNames(); }
  void pressCell(int node) override { performAccessibilityDefault(node); }
  void performCellAction(int node, int index) override { performAccessibilityAction(node, index); }

signals:
  void modelChanged();
  void darkChanged();
  void contextMenuRequested(QPointF position);

protected:
  QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
  void geometryChange(const QRectF &now, const QRectF &before) override;
  void itemChange(ItemChange change, const ItemChangeData &data) override;
  void hoverMoveEvent(QHoverEvent *event) override;
  void hoverLeaveEvent(QHoverEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  void syncFromModel();
  void reportGeometry();
  void showLabels(bool animated);
  // Carries out a menu or accessibility action on a node of the current tree.
  void perform(MapMenuAction action, int node);
  double now() const;

  QPointer<AppModel> model_;
  TreemapRenderer renderer_;
  std::vector<TreemapCell> labelCells_;
  CellColors cellColors_;
  TreemapLabelLayer *labels_;
  QPropertyAnimation *labelFade_;
  double doubleClickInterval_;
  QuickTaps taps_;
  std::optional<int> menuTarget_;
  std::vector<MapMenuItem> menu_;
  int generation_ = -1;
  bool dark_ = false;
  bool drawsCells_ = false;
  std::vector<QMetaObject::Connection> connections_;
};

} // namespace baylark
