#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "StorageProvider.h"
#include "StorageWidgetModel.h"

class QQuickView;

namespace baylark::widget {

class ReloadListener;

// Stands in for a desktop's widget host: a small frameless window showing one family. It asks
// the provider for a timeline at start, when the timeline's reload date comes, when the
// application's reload signal arrives and when snapshot.json changes in its folder.
class WidgetHost : public QObject {
  Q_OBJECT
public:
  using Opener = std::function<void(const QUrl &)>;
  static constexpr char tapLink[] = "baylark://trends";

  WidgetHost(Family family, StorageProvider provider, Opener opener, QObject *parent = nullptr);
  ~WidgetHost() override;

  // Creates and shows the window; false when the views do not load.
  bool show();
  QQuickView *window() const { return window_.get(); }
  StorageWidgetModel &model() { return model_; }
  // Milliseconds until the next timeline is asked for, as the timer was last set.
  qint64 reloadDelay() const { return reloadDelay_; }
  bool listensForReloads() const;
  static QSize windowSize(Family family);

public slots:
  void reload();

private:
  void watchSnapshotFolder();

  Family family_;
  StorageProvider provider_;
  Opener opener_;
  StorageWidgetModel model_;
  QTimer timer_;
  QFileSystemWatcher watcher_;
  std::unique_ptr<ReloadListener> listener_;
  std::unique_ptr<QQuickView> window_;
  qint64 reloadDelay_ = 0;
  std::string appearance_ = "system"; // the setting the theme was last given
};

} // namespace baylark::widget
