#pragma once
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// The wrapping row of the storage legend: places its children at their implicit sizes with
// the flow rule, and takes as implicit height what they need at its width.
class QuickFlowLayout : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(FlowLayout)
  Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
  Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)
public:
  explicit QuickFlowLayout(QQuickItem *parent = nullptr);

  double spacing() const { return spacing_; }
  void setSpacing(double value);
  double lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(double value);

signals:
  void spacingChanged();
  void lineSpacingChanged();

protected:
  void itemChange(ItemChange change, const ItemChangeData &data) override;
  void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
  void updatePolish() override;

private:
  double spacing_ = 0;
  double lineSpacing_ = 0;
};

} // namespace baylark
