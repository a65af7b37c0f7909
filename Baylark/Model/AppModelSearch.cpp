#include "AppModel.h"

namespace baylark {

namespace {

// Spaces the search ignores around a query: Unicode space separators and tab, not line breaks.
bool isBlankQuery(const QString &query) {
  for (const QChar c : query)
    if (c.category() != QChar::Separator_Space && c != QLatin1Char('\t'))
      return false;
  return true;
}

} // namespace

void AppModel::runSearch() {
  if (searchTask_)
    searchTask_->cancel();
  if (!tree_ || isBlankQuery(search_)) {
    setSearchResults({});
    return;
  }
  Executor *const executor = env_.executor.get();
  const QPointer<AppModel> self(this);
  const CancelToken token;
  const std::shared_ptr<ScanTree> tree = tree_;
  const QString query = search_;
  executor->postAfter(searchDelay, [executor, self, token, tree, query] {
    if (token.isCancelled())
      return;
    executor->detach(TaskPriority::userInitiated, [executor, self, token, tree, query] {
      if (token.isCancelled())
        return;
      std::vector<int> hits = tree->search(query.toStdString(), searchLimit, token.test());
      executor->post([self, token, tree, query, hits = std::move(hits)]() mutable {
        // Only the newest query's answer from the tree still shown is stored.
        if (!self || token.isCancelled() || self->search_ != query || self->tree_ != tree)
          return;
        self->setSearchResults(std::move(hits));
      });
    });
  });
  setSearchTask(TaskHandle(token));
}

} // namespace baylark
