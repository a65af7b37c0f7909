/*
 * Keeps one widget window supplied with current data. The timer, the file watcher and the reload
 * listener all lead to reload(), which asks the provider for a timeline, passes its first entry to
 * the model, sets the timer again and renews the watch. The model then notifies the QML, and a tap
 * comes back through its activated() signal to the opener. The window is made separately by
 * show(), so the model is filled and kept up to date without one.
 */
#include "WidgetHost.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickView>

#include "Kit/Feedback.h"
#include "Kit/QuickTheme.h"
#include "ReloadListener.h"

namespace baylark::widget {

WidgetHost::WidgetHost(Family family, StorageProvider provider, Opener opener, QObject *parent)
    : QObject(parent), family_(family), provider_(std::move(provider)), opener_(std::move(opener)),
      model_(family) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &WidgetHost::reload);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetHost::reload);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &WidgetHost::reload);
  listener_ = std::make_unique<ReloadListener>();
  connect(listener_.get(), &ReloadListener::reloadRequested, this, &WidgetHost::reload);
  connect(&model_, &StorageWidgetModel::activated, this,
          [this] { opener_(QUrl(QString::fromLatin1(tapLink))); });
  // The dark flag is copied once by hand, since the signal reports only later changes.
  QuickTheme *theme = QuickTheme::instance();
  model_.setDark(theme->dark());
  connect(theme, &QuickTheme::appearanceChanged, this,
          [this, theme] { model_.setDark(theme->dark()); });
  reload();
}

// Defined here because the header only forward-declares ReloadListener and QQuickView, and
// unique_ptr needs the complete types to delete them. The window is declared after the model and
// so is destroyed first, while the model its QML uses still exists.
WidgetHost::~WidgetHost() = default;

QSize WidgetHost::windowSize(Family family) {
  return family == Family::medium ? QSize(380, 170) : QSize(170, 170);
}

bool WidgetHost::show() {
  window_ = std::make_unique<QQuickView>();
  window_->setFlags(Qt::FramelessWindowHint | Qt::Tool);
  window_->setTitle(QStringLiteral("Baylark"));
  window_->setColor(Qt::transparent);
  // The import path and the initial properties must be in place before setSource(), which loads
  // the view and creates its root object.
  window_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  window_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model_)}});
  window_->setResizeMode(QQuickView::SizeRootObjectToView);
  window_->resize(windowSize(family_));
  window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Baylark/Widget/StorageWidgetView.qml")));
  if (window_->status() != QQuickView::Ready)
    return false;
  window_->show();
  return true;
}

bool WidgetHost::listensForReloads() const { return listener_->isListening(); }

namespace {

// The application's appearance setting as its snapshot carries it; sounds are not the widget's.
class SnapshotAppearance final : public KitPreferences {
public:
  explicit SnapshotAppearance(std::string choice) : choice_(std::move(choice)) {}
  std::string appearance() const override { return choice_; }
  bool playSounds() const override { return false; }

private:
  std::string choice_;
};

} // namespace

void WidgetHost::reload() {
  provider_.getTimeline({}, [this](StorageTimeline timeline) {
    // Needs a timeline with at least one entry, as front() on an empty one is undefined.
    const StorageEntry &entry = timeline.entries.front();
    // The window's appearance: the setting the application wrote last, "system" without one.
    const std::string choice = entry.snapshot && entry.snapshot->appearance
                                   ? *entry.snapshot->appearance
                                   : std::string("system");
    // The theme gets new preferences only when the choice differs from the last one given, not on
    // every reload.
    if (choice != appearance_) {
      appearance_ = choice;
      QuickTheme::instance()->setPreferences(std::make_shared<SnapshotAppearance>(choice));
    }
    model_.setEntry(entry);
    // The wait runs from the entry's date, not from the clock: a reload date 900 seconds later
    // gives 900,000 ms. A date already passed counts as 0, and starting the timer again replaces a
    // pending wait.
    const int64_t wait = timeline.reloadAfter - timeline.entries.front().date;
    reloadDelay_ = std::max<int64_t>(0, wait) * 1000;
    timer_.start(std::chrono::milliseconds(reloadDelay_));
  });
  watchSnapshotFolder();
}

// The application replaces the file by a rename, so the folder is what changes. Until the
// folder exists its parent is watched; the watch is set again after every change, since a
// replaced file drops out of the watch.
void WidgetHost::watchSnapshotFolder() {
  const QFileInfo file(QString::fromStdString(StorageSnapshot::fileLocation()));
  const QString folder = file.absolutePath();
  QStringList wanted;
  if (QFileInfo(folder).isDir()) {
    wanted << folder;
    if (file.exists())
      wanted << file.absoluteFilePath();
  } else {
    wanted << QFileInfo(folder).absolutePath();
  }
  const QStringList current = watcher_.files() + watcher_.directories();
  // Compared as sets because the order of the paths has no meaning. After a replaced file has
  // dropped out, current holds just the folder while wanted holds both, so the watch is set again.
  if (QSet<QString>(current.begin(), current.end()) == QSet<QString>(wanted.begin(), wanted.end()))
    return;
  if (!current.isEmpty())
    watcher_.removePaths(current);
  watcher_.addPaths(wanted);
}

} // namespace baylark::widget
