/*
 * Puts one QML view into a window of its own over an AppModel that runs on fakes, so that tests
 * can press keys and read back items, presenters and pictures. The constructor prepares the
 * application, the appearance and the model; load() adds the presenters and the window, and has to
 * come before press(), which sends to that window. The presenters are kept across loads, so a
 * second load() shows the same state in a new window.
 */
#include "ExploreHarness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "Kit/Palette.h"
#include "support/Appearance.h"
#include "support/GuiApplication.h"
#include "support/QuickView.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SharedPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ExplorePlugin)

namespace bltest {

void ensureGui() { guiApplication(); }

ExploreHarness::ExploreHarness(const std::string &appearance) : dark(appearance == "dark") {
  ensureGui();
  useAppearance(appearance);
  model = std::make_unique<baylark::AppModel>(fakes.env());
  fakes.executor->runUntilIdle();
}

// The QML in the view holds bare pointers to the presenters, and both were built on *model, so the
// window goes first and the model last.
ExploreHarness::~ExploreHarness() {
  view.reset();
  presenter.reset();
  collector.reset();
  model.reset();
}

QQuickItem *ExploreHarness::load(const char *name, int width, int height) {
  // The window's canvas, which the main window draws behind every screen.
  const baylark::Rgba canvas = baylark::Palette::canvasTop.resolved(
      dark ? baylark::Appearance::dark : baylark::Appearance::light);
  if (!presenter)
    presenter = std::make_unique<baylark::ExplorePresenter>(*model);
  if (!collector)
    collector = std::make_unique<baylark::CollectorPresenter>(*model);
  const QString file = QString::fromLatin1(name);
  // These three come from the Shared folder and get the Collector's presenter as `presenter`.
  // Another name, such as ScanningView, is looked up under Explore and gets the screen's
  // presenter.
  const bool shared = file == "ReviewSheet" || file == "FlightLayer" || file == "CollectorBar";
  QVariantMap properties{
      {"presenter", QVariant::fromValue<QObject *>(shared ? static_cast<QObject *>(collector.get())
                                                          : presenter.get())}};
  if (file == "ExploreView")
    properties["collector"] = QVariant::fromValue<QObject *>(collector.get());
  view = loadView(QStringLiteral("qrc:/qt/qml/Baylark/") +
                      (shared ? QStringLiteral("Shared/") : QStringLiteral("Explore/")) + file +
                      QStringLiteral(".qml"),
                  properties, {width, height},
                  QColor::fromRgbF(canvas.r, canvas.g, canvas.b, canvas.a));
  // A component that fails to load or to create its root gives null, which the tests check before
  // going on.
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
  return findItem(view->rootObject(), QString::fromLatin1(name));
}

// sendEvent handles the event before it returns, so isAccepted() is already final. Only the press
// decides the result.
bool ExploreHarness::press(int key, bool autoRepeat) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(view.get(), &event);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(view.get(), &release);
  settle();
  return event.isAccepted();
}

void ExploreHarness::settle() { ui.settle(WindowDriver::Jobs::hold); }

QImage ExploreHarness::screenshot(const std::string &file) {
  // The entrances at their end: the picture shows the resting state.
  return ui.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/") + QString::fromStdString(file),
                       WindowDriver::Jobs::hold);
}

} // namespace bltest
