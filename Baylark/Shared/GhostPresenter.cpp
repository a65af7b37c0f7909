#include "GhostPresenter.h"

#include "AppScanner.h"
#include "BuiltInActions.h"
#include "StorageMonitor.h"
#include "platform/ApplicationIndex.h"
#include "platform/DesktopEntry.h"

namespace baylark {
namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

const char *kindName(GhostCard::Kind kind) {
  switch (kind) {
  case GhostCard::Kind::simulator:
    return "simulator";
  case GhostCard::Kind::system:
    return "system";
  case GhostCard::Kind::commandLine:
    return "commandLine";
  case GhostCard::Kind::application:
    break;
  }
  return "application";
}

GhostPresenter::EnvFactory &factory() {
  static GhostPresenter::EnvFactory value = &GhostPresenter::systemEnv;
  return value;
}

} // namespace

void GhostPresenter::setEnvFactory(EnvFactory make) { factory() = std::move(make); }

GhostCardEnv GhostPresenter::systemEnv(AppModel &model) {
  const ModelEnv &services = model.env();
  GhostCardEnv env;
  env.executor = services.executor;
  env.collect = services.collectGhostReport;
  env.running = services.runningApps;
  env.appFolder = [user = services.user](const std::string &appPath) {
    const DesktopEntryIndex applications(DesktopEntryIndex::defaultFolders(), user->homeFolder());
    const DesktopEntryIndex::Entry *entry = applications.entryAt(appPath);
    return entry ? entry->appFolder : std::string();
  };
  env.freeBytes = [volumes = services.volumes]() -> std::optional<uint64_t> {
    if (const auto volume = volumes->volumeAt(volumes->startupVolumePath()))
      return volume->freeStatfs;
    return std::nullopt;
  };
  env.sample = [] { StorageMonitor::shared().sample(); };
  env.shutDownSimulators = [run = services.runAction]() -> std::optional<int> {
    ActionPlan plan;
    plan.actionID = "simctl.shutdown";
    plan.executable = "/usr/bin/xcrun";
    plan.arguments = {"simctl", "shutdown", "all"};
    plan.fallback = ActionPlan::Fallback::none;
    plan.summary = LocalizedText::english("Shuts down all simulators.");
    const auto outcome = run(plan, GhostCard::simulatorTimeout, nullptr, nullptr);
    if (!outcome)
      return std::nullopt;
    return outcome->status;
  };
  env.text = model.textContext();
  return env;
}

GhostPresenter::GhostPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      actions_(std::make_unique<GhostCardActions>(model, factory()(model))),
      rows_({"pid", "name", "files", "size", "kind", "action", "tooltip", "quitting", "appPath",
             "iconSource"},
            "pid", [this] { return rows(); }) {
  connect(model_, &AppModel::ghostReportChanged, this, &GhostPresenter::changed);
  connect(model_, &AppModel::quittingHoldersChanged, this, &GhostPresenter::changed);
  connect(this, &GhostPresenter::changed, &rows_, &RowListModel::refresh);
}

TextContext GhostPresenter::text() const {
  return (model_ ? model_->textContext() : TextContext());
}

bool GhostPresenter::shown() const { return model_ && GhostCard::isShown(model_->ghostReport()); }

QString GhostPresenter::headerTitle() const {
  return shown() ? q(GhostCard::headerTitle(*model_->ghostReport(), text())) : QString();
}

QString GhostPresenter::headerDetail() const { return q(GhostCard::headerDetail(text())); }

QVariantList GhostPresenter::rows() const {
  QVariantList list;
  if (!shown())
    return list;
  const TextContext words = text();
  for (const GhostGroup &group :
       GhostCard::rows(*model_->ghostReport(), AppScanner::ownBundleIdentifiers())) {
    const bool quitting = model_->quittingHolders().count(group.holder.pid) > 0;
    const GhostCard::Kind kind = GhostCard::kind(group.holder);
    list.append(QVariantMap{{"pid", group.holder.pid},
                            {"name", q(group.holder.displayName())},
                            {"files", q(GhostCard::filesText(group, words))},
                            {"size", q(GhostCard::sizeText(group, words))},
                            {"kind", QString(kindName(kind))},
                            {"action", q(GhostCard::actionText(group, quitting, words))},
                            {"tooltip", q(GhostCard::actionTooltip(kind, words))},
                            {"quitting", quitting},
                            {"appPath", q(group.holder.appPath.value_or(""))},
                            {"iconSource", icons_.source(group.holder.appPath.value_or(""))}});
  }
  return list;
}

void GhostPresenter::refresh() {
  if (actions_)
    actions_->refresh();
}

void GhostPresenter::quit(int pid) {
  if (!model_ || !actions_ || !model_->ghostReport())
    return;
  for (const GhostGroup &group : model_->ghostReport()->groups)
    if (group.holder.pid == pid) {
      actions_->quit(group);
      return;
    }
}

void GhostPresenter::shutDownSimulators() {
  if (actions_)
    actions_->shutDownSimulators();
}

} // namespace baylark
