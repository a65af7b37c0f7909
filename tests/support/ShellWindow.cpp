/*
 * Builds the shell over a fake model and drives its window through clicks and keys. A test calls
 * makeShell first, then openWindow or showWindow, since the window comes from the shell; the input
 * helpers then act on that window through ui. Model work runs on the fakes' executor, which
 * scanned and type move forward themselves.
 */
#include "support/ShellWindow.h"

#include "support/ArrangeModel.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTest>
#include <QVariant>
#include <QtQml/qqmlextensionplugin.h>

// The window's QML modules, imported once for every program that links this fixture.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)

using namespace baylark;

namespace bltest {

ShellWindow::ShellWindow(const char *platform) : application(widgetsApplication(platform)) {}

ShellWindow::~ShellWindow() { close(); }

// The shell goes before the model and services it was built on, and pending jobs are dropped last
// so that those queued during the teardown go too. The engine is not made again by makeShell, so
// no window can be opened after this.
void ShellWindow::close() {
  shell.reset();
  engine.reset();
  model.reset();
  services.reset();
  window = nullptr;
  fakes.executor->discardPending();
}

void ShellWindow::makeShell(ModelEnv env) {
  // The old shell refers to the old model, so it must go before the next line replaces that model.
  shell.reset();
  model = std::make_unique<AppModel>(std::move(env));
  if (!services)
    services = std::make_unique<LiveShellServices>();
  shell = std::make_unique<shell::Shell>(*model, services->services, "en_US.UTF-8");
}

void ShellWindow::openWindow() {
  window = shell->openMainWindow(*engine);
  ASSERT_NE(window, nullptr);
}

void ShellWindow::showWindow() {
  // A fatal assertion only leaves the function it is in; without this wrapper a failed openWindow
  // would go on to show a null window.
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window->show();
  ASSERT_TRUE(bltest::windowExposed(window));
}

::testing::AssertionResult ShellWindow::scanned(const ScanTarget &target) {
  // Clears the phase an earlier scan left: scanEnded would take an old ready phase for the end of
  // this scan.
  arrange(*model).setPhase(Phase::home());
  model->scan(target, false);
  waitUntil([&] {
    fakes.executor->runUntilIdle();
    return scanEnded(model->phase());
  });
  if (model->phase() == Phase::ready())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the scan ended in \"" << model->phase().message().toStdString() << "\"";
}

void ShellWindow::clickSidebar(const char *title) {
  ui.click(item(QStringLiteral("sidebarRow:") + QString::fromUtf8(title)));
  ui.atRest();
}

void ShellWindow::shot(const std::string &file) {
  ui.screenshot(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                QString::fromStdString(file));
}

QQuickWindow *ShellWindow::openSettings() {
  ui.key(Qt::Key_Comma, Qt::ControlModifier);
  QQuickWindow *settings = shell->settingsWindow();
  return settings && bltest::windowExposed(settings) ? settings : nullptr;
}

QString ShellWindow::focused() const {
  QQuickItem *focus = window ? window->activeFocusItem() : nullptr;
  return focus ? focus->objectName() : QString();
}

std::optional<int> ShellWindow::returnOnSidebarRow(const QString &title) {
  if (!tabTo(QStringLiteral("sidebarList")))
    return std::nullopt;
  QQuickItem *row = item(QStringLiteral("sidebarRow:") + title);
  if (!row)
    return std::nullopt;
  // The row's own position says how many Down presses lead to it from the top: position 3 means
  // Home, three times Down, then Return.
  const int position = row->property("row").toMap().value("position").toInt();
  ui.key(Qt::Key_Home);
  for (int i = 0; i < position; ++i)
    ui.key(Qt::Key_Down);
  ui.key(Qt::Key_Return);
  ui.atRest();
  return position;
}

bool ShellWindow::tabTo(const QString &name, int most) {
  // Focus is checked before each press, so an item that already has it costs no Tab; the check
  // after the loop covers the last press.
  for (int i = 0; i < most && focused() != name; ++i) {
    ui.key(Qt::Key_Tab);
    if (qEnvironmentVariableIsSet("BL_DEBUG_FOCUS"))
      qWarning() << "focus" << window->activeFocusItem();
  }
  return focused() == name;
}

void ShellWindow::type(const std::string &text) {
  ui.type(text);
  // The extra 0.01 carries the executor's clock past the search delay and not just up to it.
  fakes.executor->advance(AppModel::searchDelay + 0.01);
  ui.atRest();
}

} // namespace bltest
