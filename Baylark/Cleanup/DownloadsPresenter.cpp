/*
 * Feeds the Downloads screen from the model's findings and passes its buttons back to the model.
 * rebuild() picks the findings that fit the current tree into shown_, and the figures and group
 * rows follow from those. addAll() sends on the nodes in shown_, and the row buttons accept no
 * others.
 */
#include "DownloadsPresenter.h"

#include <algorithm>

#include "Kit/QtText.h"
#include "Kit/QuickPalette.h"

namespace baylark {

DownloadsPresenter::DownloadsPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      groups_({"kind", "title", "rows"}, "kind", [this] { return groupRows(); }) {
  connect(model_, &AppModel::downloadFindingsChanged, this, &DownloadsPresenter::findingsChanged);
  // A new tree only rebuilds and leaves findingsTree_ as it was; that difference is how rebuild()
  // notices findings of an earlier tree.
  connect(model_, &AppModel::treeChanged, this, &DownloadsPresenter::rebuild);
  // Must precede the first rebuild: an empty findingsTree_ would not match the model's tree, and
  // findings already there would be cleared.
  findingsTree_ = model.tree();
  rebuild();
}

TextContext DownloadsPresenter::text() const {
  return model_ ? model_->textContext() : TextContext();
}

void DownloadsPresenter::findingsChanged() {
  if (model_)
    findingsTree_ = model_->tree();
  rebuild();
}

void DownloadsPresenter::rebuild() {
  if (!model_)
    return;
  const std::shared_ptr<ScanTree> &tree = model_->tree();
  // Without a tree the findings go in unchecked, but they only set the screen's flags, as no
  // groups are built. If the tree the findings belong to is gone, lock() gives null, which differs
  // from the current tree and clears them as well.
  if (!tree)
    shown_ = model_->downloadFindings();
  else if (findingsTree_.lock() != tree)
    shown_.clear();
  else
    shown_ = liveFindings(model_->downloadFindings(), *tree);
  screen_ = downloadsScreen(shown_, tree.get(), text());
  emit changed();
  groups_.refresh();
}

bool DownloadsPresenter::isShownRow(int node) const {
  // Needed because shown_ can hold unchecked findings while there is no tree.
  if (!model_ || !model_->tree())
    return false;
  return std::any_of(shown_.begin(), shown_.end(), [&](const DownloadsHygiene::Finding &finding) {
    return finding.node == node;
  });
}

QVariantList DownloadsPresenter::groupRows() const {
  QVariantList list;
  for (const DownloadsGroup &group : screen_.groups) {
    QVariantList rows;
    for (const DownloadsRow &row : group.rows)
      rows.append(QVariantMap{{"node", row.node},
                              {"name", q(row.name)},
                              {"sentence", q(row.sentence)},
                              {"size", q(row.size)},
                              {"symbol", q(row.symbol)}});
    list.append(QVariantMap{{"kind", q(std::string(DownloadsHygiene::rawValue(group.kind)))},
                            {"title", q(group.title)},
                            {"rows", rows}});
  }
  return list;
}

QColor DownloadsPresenter::tint() const { return toQColor(Rgba::opaque(downloadsTint)); }
QString DownloadsPresenter::title() const { return q(downloadsTexts(text()).title); }
QString DownloadsPresenter::subtitle() const { return q(downloadsTexts(text()).subtitle); }
QString DownloadsPresenter::addAllLabel() const { return q(downloadsTexts(text()).addAll); }
Placeholder DownloadsPresenter::placeholder() const {
  const DownloadsTexts texts = downloadsTexts(text());
  return {QStringLiteral("checkmark.seal"), q(texts.emptyTitle), q(texts.emptyDetail)};
}
QString DownloadsPresenter::revealLabel() const { return q(downloadsTexts(text()).reveal); }
QString DownloadsPresenter::trashLabel() const { return q(downloadsTexts(text()).trash); }

void DownloadsPresenter::addAll() {
  if (!model_ || !model_->tree())
    return;
  std::vector<int> nodes;
  for (const DownloadsHygiene::Finding &finding : shown_)
    nodes.push_back(finding.node);
  model_->collectMany(nodes);
}

void DownloadsPresenter::reveal(int node) {
  // isShownRow() is false without a model, so model_ needs no check of its own here.
  if (isShownRow(node))
    model_->revealInFileViewer(node);
}

void DownloadsPresenter::moveToTrash(int node) {
  if (isShownRow(node))
    model_->askToTrash(node);
}

} // namespace baylark
