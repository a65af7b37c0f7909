#pragma once
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "AppModel.h"
#include "ExplorePresenter.h"
#include "Kit/Palette.h"
#include "Kit/QuickAccessibleGroup.h"
#include "Kit/QuickTaps.h"
#include "RingsFigures.h"

class QPainter;
class QVariantAnimation;

namespace baylark {

// What one frame of the rings shows, apart from the arcs of the scene.
struct RingsFrame {
  RingsLayout layout; // in the painter's coordinates
  double eased = 1;   // the unfold's progress
  std::optional<int> hover;
  std::optional<int> selection;
  Appearance appearance = Appearance::light;
  QString sizeText; // the focus's size, in the centre
  QString nameText; // its display name, under it
};
// Draws the arcs, the seams, the selection's outline, the hole and its two texts.
void paintRings(QPainter &painter, const RingsScene &scene, const RingsFrame &frame);

// The rings presentation of the explore screen: the focused folder as a sunburst, drawn with
// QPainter from the figures of RingsScene, which are computed once per tree, focus and
// categorizer. It redraws every frame only while the unfold runs (its duration plus 0.1 s),
// which restarts when the view is first shown and at every change of focus; with reduced
// motion the first frame shows the final rings. The pointer hovers, selects (a single click
// waits the double-click interval) and zooms through the model. Assistive technology reads it
// as the group "Rings" of its innermost arcs. Main thread only; paint() runs while the main
// thread waits.
class RingsView : public QQuickPaintedItem, public AccessibleGroup {
  Q_OBJECT
  QML_ELEMENT
  // The window's explore presenter; the view reads and drives its model.
  Q_PROPERTY(baylark::ExplorePresenter *presenter READ presenter WRITE setPresenter NOTIFY
                 presenterChanged)
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(double unfoldDuration READ unfoldDuration WRITE setUnfoldDuration NOTIFY
                 unfoldDurationChanged)
  // How much of the view's trailing side a panel covers (the inspector): rings and list give way.
  Q_PROPERTY(
      double trailingInset READ trailingInset WRITE setTrailingInset NOTIFY trailingInsetChanged)
  // Where the list of the largest items stands, in the view's points.
  Q_PROPERTY(QRectF largestFrame READ largestFrameRect NOTIFY layoutChanged)
  // The hole in the rings' middle, in the view's points.
  Q_PROPERTY(QRectF holeFrame READ holeFrameRect NOTIFY layoutChanged)

public:
  explicit RingsView(QQuickItem *parent = nullptr);
  ~RingsView() override;

  ExplorePresenter *presenter() const { return presenter_; }
  void setPresenter(ExplorePresenter *presenter);
  AppModel *model() const { return model_; }
  bool dark() const { return dark_; }
  void setDark(bool dark);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool reduce);
  double unfoldDuration() const { return unfoldDuration_; }
  void setUnfoldDuration(double seconds);
  double trailingInset() const { return trailingInset_; }
  void setTrailingInset(double inset);
  // How long a single click waits for a second one, in seconds (on the model's executor).
  void setDoubleClickInterval(double seconds) { doubleClickInterval_ = seconds; }

  void paint(QPainter *painter) override;

  // The figures as this view stands now: its rings area and the scene's arcs (recomputed only
  // when the tree, focus or categorizer changed).
  RingsLayout layout() const;
  const RingsScene &scene();
  QRectF largestFrameRect() const;
  QRectF holeFrameRect() const;
  double eased() const;
  bool isUnfolding() const;
  // Redraws the unfold asked for since the view was made: a test sees them stop.
  int unfoldFrames() const { return unfoldFrames_; }
  Q_INVOKABLE void restartUnfold();

  // The pointer's part, in the view's own coordinates.
  void handleHover(std::optional<QPointF> point);
  void handleTap(QPointF point);
  void handleDoubleTap(QPointF point);

  QString groupName() const override;
  QString groupValue() const override;
  std::vector<Cell> groupCells() const override;
  void pressCell(int node) override;
  // "Zoom In" on each arc, "Zoom Out" on the rings.
  QStringList cellActionNames() const override;
  void performCellAction(int node, int index) override;
  QStringList groupActionNames() const override;
  void performGroupAction(int index) override;

signals:
  void presenterChanged();
  void darkChanged();
  void reduceMotionChanged();
  void unfoldDurationChanged();
  void trailingInsetChanged();
  void layoutChanged();

protected:
  void geometryChange(const QRectF &now, const QRectF &before) override;
  void itemChange(ItemChange change, const ItemChangeData &data) override;
  void hoverMoveEvent(QHoverEvent *event) override;
  void hoverLeaveEvent(QHoverEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  void setModel(AppModel *model);
  // A point of the view in the rings' area (inside the inset).
  QPointF areaPoint(QPointF point) const;
  void syncScene();
  void showFirstTime();

  QPointer<AppModel> model_;
  QPointer<ExplorePresenter> presenter_;
  RingsScene scene_;
  QVariantAnimation *unfold_;
  QuickTaps taps_;
  double doubleClickInterval_;
  double unfoldDuration_ = RingsTuning::unfoldDuration;
  double trailingInset_ = 0;
  bool dark_ = false;
  bool reduceMotion_ = false;
  bool shown_ = false;
  int unfoldFrames_ = 0;
  std::vector<QMetaObject::Connection> connections_;
};

} // namespace baylark
