#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <set>
#include <string>

#include "AppModel.h"
#include "CategoryFigures.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The category screen for QML, for the category of the model's screen or, on the reclaim
// screen, for every category: its header, one card per rule group and the rows of the open
// cards, derived again whenever the groups, the tree or the Collector change. Collecting,
// trashing and goal picking are the model's; which cards are open is the view's state, kept
// here per rule while a view lives.
class CategoryPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one category presenter over its model")
  Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
  Q_PROPERTY(QColor badge READ badge NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString found READ found NOTIFY changed)
  Q_PROPERTY(bool showsGoalMenu READ showsGoalMenu NOTIFY changed)
  Q_PROPERTY(bool showsGhostCard READ showsGhostCard NOTIFY changed)
  Q_PROPERTY(bool addAllSafeEnabled READ addAllSafeEnabled NOTIFY changed)
  Q_PROPERTY(bool goalEnabled READ goalEnabled NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString addAllSafeLabel READ addAllSafeLabel CONSTANT)
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(QString goalTitle READ goalTitle CONSTANT)
  Q_PROPERTY(QString goalSymbol READ goalSymbol CONSTANT)
  Q_PROPERTY(QString goalTooltip READ goalTooltip CONSTANT)
  Q_PROPERTY(QVariantList goals READ goals CONSTANT)
  Q_PROPERTY(QString revealLabel READ revealLabel CONSTANT)
  Q_PROPERTY(QString trashLabel READ trashLabel CONSTANT)
  Q_PROPERTY(QString lastUsedLabel READ lastUsedLabel CONSTANT)
  Q_PROPERTY(QAbstractItemModel *cards READ cardModel CONSTANT)

public:
  explicit CategoryPresenter(AppModel &model, QObject *parent = nullptr);

  QString symbol() const;
  QColor badge() const;
  QString title() const;
  QString found() const;
  bool showsGoalMenu() const { return screen_.header.showsGoalMenu; }
  bool showsGhostCard() const { return screen_.header.showsGhostCard; }
  bool addAllSafeEnabled() const { return screen_.header.addAllSafeEnabled; }
  bool goalEnabled() const { return screen_.header.goalEnabled; }
  bool empty() const { return screen_.header.empty; }
  QString addAllSafeLabel() const;
  Placeholder placeholder() const;
  QString goalTitle() const;
  QString goalSymbol() const;
  QString goalTooltip() const;
  QVariantList goals() const;
  QString revealLabel() const;
  QString trashLabel() const;
  QString lastUsedLabel() const;
  RowListModel *cardModel() { return &cards_; }

  // A view of the screen was made: every card starts closed, the figures follow the model.
  Q_INVOKABLE void appeared();
  // The view went away: nothing is computed until one shows again.
  Q_INVOKABLE void disappeared();
  Q_INVOKABLE void toggleExpanded(const QString &ruleID);
  // The group's collect button: takes every node out when all are collected, else adds the rest.
  Q_INVOKABLE void toggleGroup(const QString &ruleID);
  Q_INVOKABLE void addAllSafeItems();
  Q_INVOKABLE void chooseGoal(double bytes);
  Q_INVOKABLE void collect(int node);
  Q_INVOKABLE void askToTrash(int node);
  Q_INVOKABLE void reveal(int node);

signals:
  void changed();

private:
  std::optional<StorageCategory> category() const;
  const SmartGroup *groupOf(const std::string &ruleID) const;
  void recompute();
  QVariantList cardRows() const;
  TextContext text() const;

  QPointer<AppModel> model_;
  // Views showing the screen: a view that replaces another appears before the old one is gone.
  int shown_ = 0;
  std::set<std::string> expanded_;
  // The screen the cards were opened on: another category's screen starts with every card closed.
  std::optional<Screen> openedOn_;
  CategoryScreen screen_;
  RowListModel cards_;
};

} // namespace baylark
