#pragma once
#include <QColor>
#include <QQmlEngine>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

namespace bltest {

// The QML file at `url` (of the modules' resources, "qrc:/qt/qml/Baylark/…") in a view of its
// own at `size`, its root given `properties` and sized with the view, over `canvas` when one is
// given; not shown yet. Each QML error fails the running test; `status()` says whether it loaded.
inline std::unique_ptr<QQuickView> loadView(const QString &url, const QVariantMap &properties,
                                            QSize size, const QColor &canvas = QColor()) {
  auto view = std::make_unique<QQuickView>();
  view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  if (canvas.isValid())
    view->setColor(canvas);
  view->setInitialProperties(properties);
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->resize(size);
  view->setSource(QUrl(url));
  for (const QQmlError &error : view->errors())
    ADD_FAILURE() << error.toString().toStdString();
  return view;
}

} // namespace bltest
