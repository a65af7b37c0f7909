/*
 * Turns the model's cloud roots and scans, together with the screen's filter, open root and
 * pending removal, into values that QML can bind to. Model signals and changes made on the screen
 * both end in rebuild(), which works the figures out again, emits changed() and refreshes the card
 * rows. A key from QML is decoded and looked up among the model's present roots before it can open
 * a root or start a removal. Removal takes two steps: a request stores it in state_, and
 * confirmRemoval() turns it into the items handed to the model.
 */
#include "CloudPresenter.h"

#include <QByteArray>
#include <algorithm>

namespace baylark {

namespace {

CloudPresenter::Notice noticeOf(CloudNotice notice) {
  switch (notice) {
  case CloudNotice::accessGate:
    return CloudPresenter::Notice::AccessGate;
  case CloudNotice::noRoots:
    return CloudPresenter::Notice::NoRoots;
  case CloudNotice::none:
    break;
  }
  return CloudPresenter::Notice::NoNotice;
}

} // namespace

CloudPresenter::CloudPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      cardRows_({"key", "name", "symbol", "checking", "status", "uploading", "size", "evicting",
                 "expanded", "expandLabel", "folders"},
                "key", [this] { return cardRows(); }) {
  for (auto signal :
       {&AppModel::cloudRootsChanged, &AppModel::cloudScansChanged, &AppModel::cloudScanningChanged,
        &AppModel::cloudEvictingChanged, &AppModel::hasFullDiskAccessChanged})
    connect(model_, signal, this, &CloudPresenter::rebuild);
  // The signals report later changes only, so the first figures have to be worked out here.
  rebuild();
}

// Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing: "/a b" becomes
// "%2Fa%20b", and bytesOf() turns that back into the same bytes.
QString CloudPresenter::keyOf(const std::string &bytes) {
  return QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding());
}

std::string CloudPresenter::bytesOf(const QString &key) {
  return QByteArray::fromPercentEncoding(key.toLatin1()).toStdString();
}

TextContext CloudPresenter::text() const { return model_ ? model_->textContext() : TextContext(); }

double CloudPresenter::now() const { return model_ ? model_->env().executor->wallClock() : 0; }

// The result points into the model's own list, so use it at once and don't keep it: a change of
// the roots can leave it dangling. Null means no model or no root with this path.
const CloudRoot *CloudPresenter::listedRoot(const std::string &path) const {
  if (!model_)
    return nullptr;
  const auto &roots = model_->cloudRoots();
  const auto found = std::find_if(roots.begin(), roots.end(),
                                  [&](const CloudRoot &root) { return root.id() == path; });
  return found == roots.end() ? nullptr : &*found;
}

void CloudPresenter::rebuild() {
  if (!model_)
    return;
  const TextContext words = text();
  texts_ = cloudTexts(words);
  notice_ = cloudNotice(model_->hasFullDiskAccess(), model_->cloudRoots().empty(),
                        model_->cloudScanning());
  const CloudNoticeText noticeText =
      cloudNoticeText(notice_, model_->env().ubiquity->isAvailable(), words);
  placeholder_ = {q(noticeText.symbol), q(noticeText.title), q(noticeText.description)};
  const std::vector<CloudRoot> &roots = model_->cloudRoots();
  // evaluation.visible holds positions in `roots`, and the summaries are read by the same
  // positions, so both must come from the same list.
  const CloudEvaluation evaluation =
      evaluateCloud(roots, model_->cloudScans(), state_.unusedFor, now());
  controlsShown_ = cloudControlsShown(notice_);
  cards_.clear();
  for (const size_t i : evaluation.visible)
    cards_.push_back(cloudCard(roots[i], evaluation.summaries[i],
                               model_->cloudEvicting().count(roots[i].id()) > 0, state_.expanded,
                               words));
  const CloudConfirmation asked = cloudConfirmation(state_.confirming, words);
  confirmation_ = {state_.confirming.has_value(), q(asked.title), q(asked.message),
                   q(texts_.removeAll)};
  // Comes after every figure is set, because a directly connected slot reads the getters during
  // the emit. The card rows are built from cards_, so their refresh also has to follow the loop
  // above.
  emit changed();
  cardRows_.refresh();
}

// The position is the distance from the first choice: with any time, 30 days, 90 days and 1 year,
// a filter of 90 days gives 2. A value that is not among the choices gives their count, one past
// the last position.
int CloudPresenter::filter() const {
  const auto &choices = cloudFilterChoices();
  return int(std::find(choices.begin(), choices.end(), state_.unusedFor) - choices.begin());
}

void CloudPresenter::setFilter(int position) {
  const auto &choices = cloudFilterChoices();
  // The range is checked before the position is used as an index. Picking the present choice again
  // stops here too, without a rebuild or a changed() signal.
  if (position < 0 || position >= int(choices.size()) ||
      choices[size_t(position)] == state_.unusedFor)
    return;
  state_.unusedFor = choices[size_t(position)];
  rebuild();
}

QStringList CloudPresenter::filterLabels() const {
  QStringList labels;
  for (const int days : cloudFilterChoices())
    labels.append(q(cloudFilterLabel(days, text())));
  return labels;
}

CloudPresenter::Notice CloudPresenter::notice() const { return noticeOf(notice_); }

bool CloudPresenter::scanning() const { return model_ && model_->cloudScanning(); }

QVariantList CloudPresenter::cardRows() const {
  QVariantList list;
  for (const CloudCard &card : cards_) {
    QVariantList folders;
    for (const CloudFolderRow &row : card.folders)
      folders.append(QVariantMap{{"key", keyOf(row.folder)},
                                 {"name", q(row.name)},
                                 {"symbol", q(row.symbol)},
                                 {"count", q(row.count)},
                                 {"size", q(row.size)}});
    list.append(QVariantMap{{"key", keyOf(card.path)},
                            {"name", q(card.name)},
                            {"symbol", q(card.symbol)},
                            {"checking", card.checking},
                            {"status", q(card.status)},
                            {"uploading", q(card.uploading)},
                            {"size", q(card.size)},
                            {"evicting", card.evicting},
                            {"expanded", card.expanded},
                            {"expandLabel", q(card.expandLabel)},
                            {"folders", folders}});
  }
  return list;
}

void CloudPresenter::appeared() {
  if (model_ && model_->hasFullDiskAccess())
    model_->refreshCloud();
}

void CloudPresenter::toggle(const QString &key) {
  const std::string path = bytesOf(key);
  // Closing is tried before the lookup, so an open root that has left the model's list can still
  // be closed. Opening needs a listed root, and any other key changes nothing.
  if (state_.expanded == path)
    state_.expanded.reset();
  else if (listedRoot(path))
    state_.expanded = path;
  else
    return;
  rebuild();
}

void CloudPresenter::requestRemoval(const QString &key) {
  const CloudRoot *root = listedRoot(bytesOf(key));
  if (!root)
    return;
  // The root itself goes into the removal, not its key, so confirming needs no second lookup. No
  // folder means the whole root.
  state_.confirming = CloudScreenState::Removal{*root, std::nullopt};
  rebuild();
}

void CloudPresenter::requestFolderRemoval(const QString &key, const QString &folderKey) {
  const CloudRoot *root = listedRoot(bytesOf(key));
  if (!root)
    return;
  // An empty folder key still gives a folder that is set, though empty, which keeps it apart from
  // the whole-root removal of requestRemoval().
  state_.confirming = CloudScreenState::Removal{*root, bytesOf(folderKey)};
  rebuild();
}

void CloudPresenter::confirmRemoval() {
  if (!state_.confirming || !model_)
    return;
  // Copied first, since the reset below destroys the stored removal while the selection still
  // needs it. With the pending removal cleared before the model is called, a second confirmation
  // stops at the check above.
  const CloudScreenState::Removal removal = *state_.confirming;
  state_.confirming.reset();
  rebuild();
  // The cut-off of the filter is taken now, at the confirmation.
  const std::vector<std::string> urls =
      cloudSelection(model_->cloudScans(), removal, state_.unusedFor, now());
  if (!urls.empty())
    model_->evictCloudItems(urls, removal.root);
}

// Does nothing once confirmRemoval() has cleared the removal, so a close reported after a
// confirmation causes no further rebuild.
void CloudPresenter::cancelRemoval() {
  if (!state_.confirming)
    return;
  state_.confirming.reset();
  rebuild();
}

} // namespace baylark
