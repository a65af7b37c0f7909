#include "ExploreHarness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "Kit/Palette.h"
#include "Kit/QuickTheme.h"
#include "support/FixedPreferences.h"
#include "support/GuiApplication.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SharedPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ExplorePlugin)

namespace bltest {

namespace {

QQuickItem *findIn(QQuickItem *item, const QString &name) {
  if (item->objectName() == name)
    return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = findIn(child, name))
      return found;
  return nullptr;
}

} // namespace

void ensureGui() { guiApplication(); }

ExploreHarness::ExploreHarness(const std::string &appearance) : dark(appearance == "dark") {
  ensureGui();
  baylark::QuickTheme::instance()->setDesktopSource([] { return baylark::DesktopSettings{}; });
  baylark::QuickTheme::instance()->setPreferences(
      std::make_shared<bltest::FixedPreferences>(appearance));
  model = std::make_unique<baylark::AppModel>(fakes.env());
  fakes.executor->runUntilIdle();
}

ExploreHarness::~ExploreHarness() {
  view.reset();
  presenter.reset();
  collector.reset();
  model.reset();
}

QQuickItem *ExploreHarness::load(const char *name, int width, int height) {
  view = std::make_unique<QQuickView>();
  view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  // The window's canvas, which the main window draws behind every screen.
  const baylark::Rgba canvas = baylark::Palette::canvasTop.resolved(
      dark ? baylark::Appearance::dark : baylark::Appearance::light);
  view->setColor(QColor::fromRgbF(canvas.r, canvas.g, canvas.b, canvas.a));
  if (!presenter)
    presenter = std::make_unique<baylark::ExplorePresenter>(*model);
  if (!collector)
    collector = std::make_unique<baylark::CollectorPresenter>(*model);
  const QString file = QString::fromLatin1(name);
  const bool shared = file == "ReviewSheet" || file == "FlightLayer" || file == "CollectorBar";
  QVariantMap properties{
      {"presenter", QVariant::fromValue<QObject *>(shared ? static_cast<QObject *>(collector.get())
                                                          : presenter.get())}};
  if (file == "ExploreView")
    properties["collector"] = QVariant::fromValue<QObject *>(collector.get());
  view->setInitialProperties(properties);
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->resize(width, height);
  view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Baylark/") +
                       (shared ? QStringLiteral("Shared/") : QStringLiteral("Explore/")) + file +
                       QStringLiteral(".qml")));
  for (const QQmlError &error : view->errors())
    ADD_FAILURE() << error.toString().toStdString();
  if (view->status() != QQuickView::Ready || !view->rootObject())
    return nullptr;
  view->show();
  view->requestActivate();
  view->rootObject()->forceActiveFocus();
  settle();
  return view->rootObject();
}

baylark::ExplorePresenter *ExploreHarness::state() const { return presenter.get(); }

baylark::CollectorPresenter *ExploreHarness::collectorState() const { return collector.get(); }

QQuickItem *ExploreHarness::find(const char *name) const {
  if (!view || !view->rootObject())
    return nullptr;
  return findIn(view->rootObject(), QString::fromLatin1(name));
}

bool ExploreHarness::press(int key, bool autoRepeat) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(view.get(), &event);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(view.get(), &release);
  settle();
  return event.isAccepted();
}

void ExploreHarness::settle() {
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
}

QImage ExploreHarness::screenshot(const std::string &file) {
  // Lets entrance animations finish, so the picture shows the resting state.
  QTest::qWait(700);
  settle();
  QImage image = view->grabWindow();
  const QString path = QStringLiteral(BL_TEST_BINARY_DIR "/") + QString::fromStdString(file);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return image;
}

} // namespace bltest
