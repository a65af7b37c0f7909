#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "AppModel.h"
#include "AppsPresenter.h"
#include "CategoryPresenter.h"
#include "CloudPresenter.h"
#include "CollectorPresenter.h"
#include "DownloadsPresenter.h"
#include "ExplorePresenter.h"
#include "GhostPresenter.h"
#include "HistoryPresenter.h"
#include "HomePresenter.h"
#include "OnboardingPresenter.h"
#include "ProjectsPresenter.h"
#include "SearchPresenter.h"
#include "ShellState.h"
#include "SystemDataPresenter.h"
#include "ToastExpiry.h"
#include "TrendsPresenter.h"
#include "Updates.h"

namespace baylark::shell {

// What the window's presenters use beside the model, each made once by the application's main
// (tests: their own or fakes) and handed down through the constructors.
struct ShellServices {
  StorageMonitor &monitor;
  Updates &updates;
  // This user's autostart entry for this program (the login switch of Storage Weather and the
  // settings window).
  LoginItem login;
  // Seconds since 1970, for the relative dates and forecasts of the home screen and the tray.
  std::function<double()> clock;
};

// The main window's view of the one AppModel: the figures of ShellState as QML properties, and
// every button and menu command as one call into the model. It makes the window's one
// presenter of each screen; the router hands each view its screen's. Holds no state of its own
// beyond what it last published. Main thread.
class WindowModel final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application hands its one window model to the window")

  Q_PROPERTY(QString route READ route NOTIFY changed)
  // The one AppModel, for the map, which binds to it directly.
  Q_PROPERTY(baylark::AppModel *appModel READ appModel CONSTANT)
  // The screens' presenters, one each for this window.
  Q_PROPERTY(baylark::ExplorePresenter *explorePresenter READ explorePresenter CONSTANT)
  Q_PROPERTY(baylark::CollectorPresenter *collectorPresenter READ collectorPresenter CONSTANT)
  Q_PROPERTY(baylark::GhostPresenter *ghostPresenter READ ghostPresenter CONSTANT)
  Q_PROPERTY(baylark::HomePresenter *homePresenter READ homePresenter CONSTANT)
  Q_PROPERTY(baylark::OnboardingPresenter *onboardingPresenter READ onboardingPresenter CONSTANT)
  Q_PROPERTY(baylark::HistoryPresenter *historyPresenter READ historyPresenter CONSTANT)
  Q_PROPERTY(baylark::CategoryPresenter *categoryPresenter READ categoryPresenter CONSTANT)
  Q_PROPERTY(baylark::SystemDataPresenter *systemDataPresenter READ systemDataPresenter CONSTANT)
  Q_PROPERTY(baylark::TrendsPresenter *trendsPresenter READ trendsPresenter CONSTANT)
  Q_PROPERTY(baylark::AppsPresenter *appsPresenter READ appsPresenter CONSTANT)
  Q_PROPERTY(baylark::SearchPresenter *searchPresenter READ searchPresenter CONSTANT)
  Q_PROPERTY(baylark::DownloadsPresenter *downloadsPresenter READ downloadsPresenter CONSTANT)
  Q_PROPERTY(baylark::ProjectsPresenter *projectsPresenter READ projectsPresenter CONSTANT)
  Q_PROPERTY(baylark::CloudPresenter *cloudPresenter READ cloudPresenter CONSTANT)
  Q_PROPERTY(QString screenKey READ screenKey NOTIFY changed)
  Q_PROPERTY(bool screenTransition READ screenTransition NOTIFY changed)
  Q_PROPERTY(bool onboarding READ onboarding NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
  Q_PROPERTY(bool showBreadcrumbs READ showBreadcrumbs NOTIFY changed)
  Q_PROPERTY(bool showViewModeSwitch READ showViewModeSwitch NOTIFY changed)
  Q_PROPERTY(bool showRescan READ showRescan NOTIFY changed)
  Q_PROPERTY(int viewMode READ viewMode WRITE setViewMode NOTIFY changed)
  // The move-to-Trash confirmation.
  Q_PROPERTY(baylark::Confirmation confirmation READ confirmation NOTIFY changed)
  Q_PROPERTY(bool hasToast READ hasToast NOTIFY changed)
  Q_PROPERTY(QString toastText READ toastText NOTIFY changed)
  Q_PROPERTY(QString toastSymbol READ toastSymbol NOTIFY changed)
  Q_PROPERTY(QColor toastColor READ toastColor NOTIFY changed)
  Q_PROPERTY(bool showUndo READ showUndo NOTIFY changed)
  Q_PROPERTY(bool canMoveToTrash READ canMoveToTrash NOTIFY changed)
  Q_PROPERTY(bool canAddToCollector READ canAddToCollector NOTIFY changed)
  Q_PROPERTY(bool canUndoMoveToTrash READ canUndoMoveToTrash NOTIFY changed)
  Q_PROPERTY(QVariantList sidebar READ sidebar NOTIFY sidebarChanged)
  Q_PROPERTY(QString targetName READ targetName NOTIFY changed)
  Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
  Q_PROPERTY(QString previewName READ previewName NOTIFY changed)
  Q_PROPERTY(QString previewPath READ previewPath NOTIFY changed)
  Q_PROPERTY(QString previewSize READ previewSize NOTIFY changed)
  Q_PROPERTY(QString previewImage READ previewImage NOTIFY changed)
  // "Check for Updates…": shown only with an update controller, enabled while it can check.
  Q_PROPERTY(bool updatesShown READ updatesShown CONSTANT)
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY updatesChanged)

public:
  // `locale` formats the byte counts (the user's, unless a test fixes one).
  WindowModel(AppModel &model, const ShellServices &services, std::string locale,
              QObject *parent = nullptr);

  AppModel &model() const { return *model_; }
  AppModel *appModel() const { return model_.data(); }
  ExplorePresenter *explorePresenter() { return &explore_; }
  CollectorPresenter *collectorPresenter() { return &collector_; }
  GhostPresenter *ghostPresenter() { return &ghost_; }
  HomePresenter *homePresenter() { return &home_; }
  OnboardingPresenter *onboardingPresenter() { return &onboarding_; }
  HistoryPresenter *historyPresenter() { return &history_; }
  CategoryPresenter *categoryPresenter() { return &category_; }
  SystemDataPresenter *systemDataPresenter() { return &systemData_; }
  TrendsPresenter *trendsPresenter() { return &trends_; }
  // The alerts and login switches, one pair for Storage Weather and the settings window.
  MonitorSwitches &monitorSwitches() { return switches_; }
  AppsPresenter *appsPresenter() { return &apps_; }
  SearchPresenter *searchPresenter() { return &search_; }
  DownloadsPresenter *downloadsPresenter() { return &downloads_; }
  ProjectsPresenter *projectsPresenter() { return &projects_; }
  CloudPresenter *cloudPresenter() { return &cloud_; }

  QString route() const;
  QString screenKey() const;
  bool screenTransition() const;
  bool onboarding() const;
  bool ready() const;
  QString phase() const;
  QString failureMessage() const;
  bool showBreadcrumbs() const { return toolbar_.breadcrumbs; }
  bool showViewModeSwitch() const { return toolbar_.viewModeSwitch; }
  bool showRescan() const { return toolbar_.rescan; }
  int viewMode() const;
  // Modes the explore screen does not draw yet are refused, from the switch and the menu alike.
  void setViewMode(int mode);
  Q_INVOKABLE bool viewModeAvailable(int mode) const;
  const Confirmation &confirmation() const { return confirmation_; }
  bool hasToast() const;
  QString toastText() const;
  QString toastSymbol() const;
  QColor toastColor() const;
  bool showUndo() const;
  bool canMoveToTrash() const { return commands_.moveToTrash; }
  bool canAddToCollector() const { return commands_.addToCollector; }
  bool canUndoMoveToTrash() const { return commands_.undoMoveToTrash; }
  const QVariantList &sidebar() const { return sidebar_; }
  QString targetName() const;
  bool previewShown() const { return preview_.shown; }
  QString previewName() const { return preview_.name; }
  QString previewPath() const { return preview_.path; }
  QString previewSize() const { return preview_.size; }
  QString previewImage() const { return preview_.image; }
  Q_INVOKABLE QString screenTitle(const QString &route) const;
  Q_INVOKABLE QString screenSymbol(const QString &route) const;

  // The main window came on screen: the model starts when it holds no tree and is idle.
  Q_INVOKABLE void mainWindowAppeared();

  // Sidebar rows, by their section and row positions in `sidebar`.
  Q_INVOKABLE void activateSidebarRow(int section, int row);
  // The same by a row's place in the whole list (its "position"), as the keyboard walks it.
  Q_INVOKABLE void activateSidebarPosition(int position);
  Q_INVOKABLE void chooseFolderAndScan();
  Q_INVOKABLE void rescan();

  // The confirmation: the confirm button, and every other way of closing it.
  Q_INVOKABLE void confirmTrash();
  Q_INVOKABLE void cancelTrash();
  // The preview was closed (by any means).
  Q_INVOKABLE void closePreview();
  // The toast's Undo: the last batch, read again now.
  Q_INVOKABLE void undoLastBatch();

  // Menu commands; each reads the model when it runs.
  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void quickLook();
  Q_INVOKABLE void moveSelectionToTrash();
  Q_INVOKABLE void addSelectionToCollector();
  Q_INVOKABLE void undoMoveToTrash();

  // File ▸ Settings… (and Help ▸ About Baylark with the About tab): the application opens
  // the one settings window.
  Q_INVOKABLE void openSettings(int tab = -1) { emit settingsRequested(tab); }
  bool updatesShown() const;
  bool canCheckForUpdates() const;
  Q_INVOKABLE void checkForUpdates();

  // Reads every command's enabled state again (before a menu opens).
  Q_INVOKABLE void refreshCommands();

signals:
  void changed();
  void sidebarChanged();
  void settingsRequested(int tab);
  void updatesChanged();

private:
  void refresh();
  void refreshSidebar();

  QPointer<AppModel> model_;
  QPointer<Updates> updates_;
  MonitorSwitches switches_;
  ExplorePresenter explore_;
  CollectorPresenter collector_;
  GhostPresenter ghost_;
  HomePresenter home_;
  OnboardingPresenter onboarding_;
  HistoryPresenter history_;
  CategoryPresenter category_;
  SystemDataPresenter systemData_;
  TrendsPresenter trends_;
  AppsPresenter apps_;
  SearchPresenter search_;
  DownloadsPresenter downloads_;
  ProjectsPresenter projects_;
  CloudPresenter cloud_;
  std::string locale_;
  ToastExpiry expiry_;
  ToastSeverity toastSeverity_ = ToastSeverity::success;
  Toolbar toolbar_;
  Confirmation confirmation_;
  Preview preview_;
  CommandStates commands_;
  std::vector<SidebarSection> sections_;
  QVariantList sidebar_;
};

} // namespace baylark::shell
