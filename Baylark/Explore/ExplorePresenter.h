#pragma once
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickRows.h"

namespace baylark {

// What the explore screen, the scanning screen and the inspector show, read from the one AppModel
// through the pure figures; and every action they take, handed to the model. The window makes
// one for its model and hands it to each of those views; QML binds to its properties and calls
// its methods. It holds no state of its own. The rows a view repeats are list models (segments,
// crumbs, largestRows); the same rows as plain values come from the methods of those names. The
// Collector's bar, review sheet and flights are the shared module's CollectorPresenter.
class ExplorePresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one explore presenter over its model")

  Q_PROPERTY(bool scanning READ isScanning NOTIFY scanningChanged)
  Q_PROPERTY(QString scanTitle READ scanTitle NOTIFY scanningChanged)
  Q_PROPERTY(QString scanDetail READ scanDetail NOTIFY scanningChanged)
  Q_PROPERTY(bool hasFraction READ hasFraction NOTIFY scanningChanged)
  Q_PROPERTY(double ringTrim READ ringTrim NOTIFY scanningChanged)
  Q_PROPERTY(QString progressValue READ progressValue NOTIFY scanningChanged)
  Q_PROPERTY(QString targetSymbol READ targetSymbol NOTIFY scanningChanged)

  Q_PROPERTY(QString title READ title NOTIFY headerChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY headerChanged)
  Q_PROPERTY(bool showsVolume READ showsVolume NOTIFY headerChanged)
  Q_PROPERTY(QString volumeAvailable READ volumeAvailable NOTIFY headerChanged)
  Q_PROPERTY(QString volumePurgeable READ volumePurgeable NOTIFY headerChanged)
  Q_PROPERTY(QAbstractItemModel *segments READ segmentRows CONSTANT)
  Q_PROPERTY(QString storageValue READ storageValue NOTIFY headerChanged)
  Q_PROPERTY(QAbstractItemModel *crumbs READ crumbRows CONSTANT)
  Q_PROPERTY(Mode viewMode READ viewMode NOTIFY headerChanged)
  Q_PROPERTY(QVariantList viewModes READ viewModes CONSTANT)
  Q_PROPERTY(QString largestHeader READ largestHeader NOTIFY largestChanged)
  Q_PROPERTY(QAbstractItemModel *largestRows READ largestRowModel CONSTANT)
  // The map or the rings draw nothing of a folder that has items: why, and where they show.
  // Empty otherwise.
  Q_PROPERTY(QString undrawnTitle READ undrawnTitle NOTIFY undrawnChanged)
  Q_PROPERTY(QString undrawnDetail READ undrawnDetail NOTIFY undrawnChanged)

  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY inspectorChanged)
  Q_PROPERTY(int selection READ selection NOTIFY inspectorChanged)
  Q_PROPERTY(QVariantMap inspector READ inspector NOTIFY inspectorChanged)
  // The selected node's cell in the map's points; empty when the map shows none.
  Q_PROPERTY(QRectF selectedCell READ selectedCell NOTIFY selectedCellChanged)

public:
  // The presentation the explore screen shows: the map, the rings or the list.
  enum class Mode { Map, Rings, List };
  Q_ENUM(Mode)

  explicit ExplorePresenter(AppModel &model, QObject *parent = nullptr);

  AppModel *appModel() const { return model_; }

  bool isScanning() const;
  QString scanTitle() const;
  QString scanDetail() const;
  bool hasFraction() const;
  double ringTrim() const;
  QString progressValue() const;
  QString targetSymbol() const;

  QString title() const;
  QString summary() const;
  bool showsVolume() const;
  QString volumeAvailable() const;
  QString volumePurgeable() const;
  QVariantList segments() const;
  RowListModel *segmentRows() { return &segmentRows_; }
  QString storageValue() const;
  QVariantList crumbs() const;
  RowListModel *crumbRows() { return &crumbRows_; }
  Mode viewMode() const;
  // The modes the switch offers, each with whether it can be chosen: all three.
  static QVariantList viewModes();
  // The segments' widths in a bar `width` points wide.
  Q_INVOKABLE QVariantList segmentWidths(double width) const;
  // The list beside the rings: "LARGEST IN " and the focus's name, and its largest items.
  QString largestHeader() const;
  QVariantList largestRows() const;
  RowListModel *largestRowModel() { return &largestRows_; }
  QString undrawnTitle() const;
  QString undrawnDetail() const;

  bool hasSelection() const;
  int selection() const;
  QVariantMap inspector() const;
  QRectF selectedCell() const;
  // Whether the inspector, at `trailingFrame` of a map `mapWidth` wide, goes to the leading side
  // to keep `cell` in sight.
  Q_INVOKABLE bool inspectorLeading(const QRectF &cell, const QRectF &trailingFrame,
                                    double mapWidth) const;

  // A key of the explore view; true when it was handled.
  Q_INVOKABLE bool explorePress(int key);
  // The map (rings, list) takes the keys again: a presentation was chosen, the search was left.
  Q_INVOKABLE void requestMapKeys() { emit mapKeysRequested(); }
  // Escape on the scanning screen.
  Q_INVOKABLE void cancelScan();
  Q_INVOKABLE void focusNode(int node);
  // A node of the current tree becomes the selection.
  Q_INVOKABLE void select(int node);
  Q_INVOKABLE void clearSelection();
  // Adds or takes out; the model refuses to add an item a keep rule claims.
  Q_INVOKABLE void collect(int node);
  Q_INVOKABLE void askToTrash(int node);
  // Through the model's file viewer.
  Q_INVOKABLE void revealInFileManager(int node);
  // Previews a file in the window, zooms into a folder.
  Q_INVOKABLE void openOrZoom(int node);

signals:
  void scanningChanged();
  void headerChanged();
  void inspectorChanged();
  void selectedCellChanged();
  void largestChanged();
  void undrawnChanged();
  // Up or Down in list mode: the list moves its selected row by `delta` in its shown order.
  void stepRequested(int delta);
  // Page Down (1) or Page Up (-1) in list mode: the list moves its selected row by a page.
  void pageRequested(int direction);
  // End (1) or Home (-1) in list mode: the list selects its last or first row.
  void jumpRequested(int direction);
  void mapKeysRequested();

private:
  // The focus is a node of the current tree.
  bool showsLargest() const;
  QString pathText(int node) const;

  QPointer<AppModel> model_;
  RowListModel segmentRows_;
  RowListModel crumbRows_;
  RowListModel largestRows_;
};

} // namespace baylark
