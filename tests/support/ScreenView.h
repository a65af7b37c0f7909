#pragma once
#include <QQuickItem>
#include <QQuickView>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

#include "AppModel.h"
#include "support/FakeModelEnv.h"
#include "support/GuiApplication.h"
#include "support/QuickView.h"
#include "support/WindowDriver.h"

namespace bltest {

// One screen's view offscreen as the window shows it, over a model on the fakes: the model, the
// screen's presenter and the view. A test's fixture derives from it beside its gtest base.
template <class Presenter> class ScreenView {
protected:
  ScreenView() = default;
  ~ScreenView() { close(); }
  ScreenView(const ScreenView &) = delete;
  ScreenView &operator=(const ScreenView &) = delete;

  // The view of the module's `qml` ("Cleanup/AppsView") at `size` over the presenter (made over
  // the model when there is none) and the `more` properties, shown and settled.
  void openView(const char *qml, QSize size, QVariantMap more = {},
                WindowDriver::Jobs jobs = WindowDriver::Jobs::run) {
    if (!presenter)
      presenter = std::make_unique<Presenter>(*model);
    more.insert(QStringLiteral("presenter"), QVariant::fromValue<QObject *>(presenter.get()));
    view = loadView(QStringLiteral("qrc:/qt/qml/Baylark/") + QString::fromUtf8(qml) +
                        QStringLiteral(".qml"),
                    more, size);
    ASSERT_EQ(view->status(), QQuickView::Ready);
    view->show();
    ui.settle(jobs);
  }
  // The view, the presenter and the model gone and the jobs they left dropped: a fixture whose
  // own members must outlive them calls it first.
  void close() {
    view.reset();
    presenter.reset();
    model.reset();
    fakes.executor->discardPending();
  }

  QGuiApplication *application = guiApplication();
  FakeModelEnv fakes;
  std::unique_ptr<baylark::AppModel> model;
  std::unique_ptr<Presenter> presenter;
  std::unique_ptr<QQuickView> view;
  WindowDriver ui{[this] { return view.get(); }, fakes.executor.get()};
};

} // namespace bltest
