/*
 * Feeds the QML screen from snapshots of the monitor's history. appeared() has to run first: it
 * connects to the monitor, picks the volume, opens the gate that reload() checks and asks for a
 * sample. reload() then derives the readings, cards, domain, ticks and dates in that order and
 * emits changed, after which the getters format the stored results. disappeared() closes the gate
 * again without disconnecting. The switches travel separately, through switchesChanged. Model and
 * monitor are held by QPointer, so code that may run after either is gone tests it first.
 */
#include "TrendsPresenter.h"

#include <QDateTime>
#include <cmath>

#include "Kit/QtText.h"
#include "Prefs.h"
#include "StorageMonitor.h"
#include "VolumeFigures.h"

namespace baylark {
namespace {

// QEasingCurve takes a plain function.
qreal riseCurve(qreal progress) { return TrendsScreen::riseSpring.easing(progress); }

// Rounds to the nearest millisecond rather than truncating, so a product just under a whole number
// is not one too low; 0.1 s gives 100.
int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

} // namespace

// Passes no pair of its own, so switches_ points at the caller's object, which has to outlive this
// presenter.
TrendsPresenter::TrendsPresenter(AppModel &model, StorageMonitor &monitor,
                                 MonitorSwitches &switches, QObject *parent)
    : TrendsPresenter(model, monitor, nullptr, &switches, parent) {}

TrendsPresenter::TrendsPresenter(AppModel &model, StorageMonitor &monitor, LoginItem login,
                                 QObject *parent)
    : TrendsPresenter(model, monitor,
                      std::make_unique<MonitorSwitches>(
                          model.env().prefs,
                          // The alerts switch asks the monitor's notification center.
                          [monitor = QPointer<StorageMonitor>(&monitor)] {
                            // The switches keep this callback, so it holds a QPointer and yields
                            // null once the monitor is destroyed instead of following a dangling
                            // reference.
                            return monitor ? monitor->notificationCenter() : nullptr;
                          },
                          std::move(login),
                          [model = QPointer<AppModel>(&model)] {
                            return model ? model->textContext() : TextContext();
                          }),
                      nullptr, parent) {}

// Both public constructors end here, with exactly one of own and switches set. ownSwitches_ is
// declared before switches_, so it already holds the moved-in pair when ownSwitches_.get() is
// read; swapping the two members would break that.
TrendsPresenter::TrendsPresenter(AppModel &model, StorageMonitor &monitor,
                                 std::unique_ptr<MonitorSwitches> own, MonitorSwitches *switches,
                                 QObject *parent)
    : QObject(parent), model_(&model), monitor_(&monitor), headroom_(model),
      ownSwitches_(std::move(own)), switches_(switches ? switches : ownSwitches_.get()),
      growthRows_({"path", "name", "shown", "sizeText", "share"}, "path",
                  [this] { return growthRowValues(); }) {
  connect(switches_, &MonitorSwitches::changed, this, &TrendsPresenter::switchesChanged);
  // Connected before QML can bind to this object, so on each changed the row model refreshes ahead
  // of the bindings.
  connect(this, &TrendsPresenter::changed, &growthRows_, &RowListModel::refresh);
  // Starting values for getters that QML may read before the first reload: no volume is known yet,
  // so the headroom card is left out.
  cards_ = TrendsScreen::cards(false);
  domain_ = TrendsScreen::chartDomain({});
}

TrendsPresenter::~TrendsPresenter() = default;

// Whole seconds since 1970 from the model's executor, or from the system clock when the model or
// its executor is gone.
int64_t TrendsPresenter::now() const {
  const auto &executor = model_ ? model_->env().executor : nullptr;
  return executor ? static_cast<int64_t>(executor->wallClock())
                  : QDateTime::currentSecsSinceEpoch();
}

TextContext TrendsPresenter::text() const { return model_ ? model_->textContext() : TextContext(); }

void TrendsPresenter::appeared() {
  // following_ is never reset, so the signals are connected once however often the screen appears.
  // Connecting again would run reload() several times for each change.
  if (!following_ && monitor_) {
    following_ = true;
    for (auto signal : {&StorageMonitor::historyChanged, &StorageMonitor::lastFolderMeasureChanged,
                        &StorageMonitor::isMeasuringFoldersChanged})
      connect(monitor_, signal, this, &TrendsPresenter::reload);
  }
  // Set before the sample is taken, because reload() returns early while this is false and the
  // signals the sample raises would be lost.
  shown_ = true;
  switches_->showStored();
  // The card keeps the figures of the volume it is first given while the screen shows.
  headroom_.forget();
  // Cleared first, so that without a model no volume from an earlier appearance survives; the
  // headroom path is then empty and its card is left out.
  volume_.reset();
  if (model_) {
    // Read again with the sample below: the sidebar's figure is this screen's.
    model_->readVolumes();
    volume_ = VolumeFigures::startupVolume(model_->volumes(), *model_->env().volumes);
  }
  headroom_.setVolumePath(volume_ ? q(volume_->path) : QString());
  // A new sample redraws through historyChanged; the figures are taken once more in any case.
  if (monitor_)
    monitor_->sample();
  reload();
}

// The connections stay in place and reload() merely returns early, so the last figures remain
// readable until the next appearance.
void TrendsPresenter::disappeared() { shown_ = false; }

void TrendsPresenter::reload() {
  // Nothing is read while the screen is not shown.
  if (!shown_ || !following_ || !monitor_)
    return;
  const StorageMonitor &watched = *monitor_;
  readings_ = TrendsScreen::read(watched.history(), now());
  lastFolderMeasure_ = watched.lastFolderMeasure();
  cards_ = TrendsScreen::cards(volume_.has_value());
  // The domain needs the new points and the ticks need the new domain, so these steps cannot be
  // reordered.
  domain_ = TrendsScreen::chartDomain(readings_.points);
  ticks_ = TrendsScreen::axisTicks(domain_);
  // Emptied up front because front() and back() may not be called on an empty series; old marks
  // must not outlive their points either.
  dates_.clear();
  if (!readings_.points.empty())
    dates_ = TrendsScreen::dateMarks(readings_.points.front().date, readings_.points.back().date,
                                     text().locale);
  // Emitted last, since directly connected receivers read the getters during this call and would
  // otherwise mix old and new figures.
  emit changed();
}

QString TrendsPresenter::weatherSymbol() const {
  return q(TrendsScreen::weatherSymbol(readings_.daysUntilFull, readings_.trend));
}
QString TrendsPresenter::headline() const {
  return q(TrendsScreen::headline(readings_.daysUntilFull, readings_.trend, text()));
}
QString TrendsPresenter::detail() const { return q(TrendsScreen::detail(readings_.trend, text())); }
QString TrendsPresenter::latestFree() const {
  // Tests whether a reading exists, not its value, so a full disk with 0 bytes free still gets a
  // text.
  return readings_.latestFree ? q(text().bytes(*readings_.latestFree)) : QString();
}
int TrendsPresenter::headroomIndex() const {
  return TrendsScreen::staggerIndex(cards_, TrendsScreen::Card::headroom);
}
int TrendsPresenter::chartIndex() const {
  return TrendsScreen::staggerIndex(cards_, TrendsScreen::Card::chart);
}
int TrendsPresenter::growthIndex() const {
  return TrendsScreen::staggerIndex(cards_, TrendsScreen::Card::growth);
}
int TrendsPresenter::settingsIndex() const {
  return TrendsScreen::staggerIndex(cards_, TrendsScreen::Card::settings);
}
bool TrendsPresenter::showsChart() const { return TrendsScreen::showsChart(readings_.points); }

AreaChartValues TrendsPresenter::chart() const {
  AreaChartValues chart;
  for (const auto &p : readings_.points)
    chart.points.append(QPointF(static_cast<double>(p.date), TrendsScreen::chartValue(p.free)));
  // Without points the dates keep the scale's own 0…1.
  if (!readings_.points.empty()) {
    chart.scale.xLower = static_cast<double>(readings_.points.front().date);
    chart.scale.xUpper = static_cast<double>(readings_.points.back().date);
  }
  chart.scale.yLower = domain_.lower;
  chart.scale.yUpper = domain_.upper;
  const TextContext words = text();
  // Tick and label are appended together, because the two lists are matched by index; the dates
  // below follow the same rule.
  for (double tick : ticks_) {
    chart.valueTicks.append(tick);
    chart.valueLabels.append(q(TrendsScreen::axisLabel(tick, words)));
  }
  for (const auto &mark : dates_) {
    chart.dateTicks.append(static_cast<qreal>(mark.date));
    chart.dateLabels.append(q(mark.label));
  }
  return chart;
}

double TrendsPresenter::growthBarWidth(double share, double available, bool drawn) const {
  return TrendsScreen::growthBarWidth(share, available, drawn);
}
int TrendsPresenter::riseDelay() { return milliseconds(TrendsScreen::riseDelay); }
int TrendsPresenter::riseDuration() {
  return milliseconds(TrendsScreen::riseSpring.settlingDuration());
}
QEasingCurve TrendsPresenter::riseEasing() {
  QEasingCurve curve;
  curve.setCustomType(riseCurve);
  return curve;
}

bool TrendsPresenter::measuring() const {
  // Asks the monitor directly instead of a stored copy. QML learns of a change through reload(),
  // which isMeasuringFoldersChanged triggers.
  return following_ && monitor_ && monitor_->isMeasuringFolders();
}
QString TrendsPresenter::growthEmptyText() const {
  return q(TrendsScreen::growthEmptyText(lastFolderMeasure_, text()));
}

QVariantList TrendsPresenter::growthRowValues() const {
  QVariantList rows;
  if (!model_)
    return rows;
  const std::string home = model_->env().user ? model_->env().user->homeFolder() : std::string();
  // The keys must equal the role names given to growthRows_ in the constructor. reveal() uses a
  // row's index on readings_.growth, so the rows have to keep that order.
  for (const auto &row : TrendsScreen::growthRows(readings_.growth, home, text()))
    rows.append(QVariantMap{{"path", q(row.path)},
                            {"name", q(row.name)},
                            {"shown", q(row.shown)},
                            {"sizeText", q(row.sizeText)},
                            {"share", row.share}});
  return rows;
}

void TrendsPresenter::setAlerts(bool on) { switches_->alerts().flip(on); }
void TrendsPresenter::setOpenAtLogin(bool on) { switches_->login().flip(on); }

void TrendsPresenter::reveal(int row) const {
  // The file manager gets the path as a file URI; nothing reads it as a command.
  if (!model_ || !model_->env().desktop.revealInFileViewer || row < 0 ||
      row >= static_cast<int>(readings_.growth.size()))
    return;
  // Taken from the readings and not from the row's QString, which cannot carry bytes that are not
  // UTF-8.
  model_->env().desktop.revealInFileViewer(readings_.growth[static_cast<size_t>(row)].path);
}

} // namespace baylark
