#pragma once
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <memory>

namespace bltest {

// While it lives, every change `model` announces is checked against Qt's rules for item models
// (QAbstractItemModelTester: rows, indexes, parents, the signals around inserts, moves and
// resets); a rule broken fails the running test with Qt's words for it.
class ModelChecks {
public:
  explicit ModelChecks(QAbstractItemModel *model) {
    previous_ = qInstallMessageHandler(&ModelChecks::report);
    tester_ = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~ModelChecks() {
    tester_.reset();
    qInstallMessageHandler(previous_);
  }
  ModelChecks(const ModelChecks &) = delete;
  ModelChecks &operator=(const ModelChecks &) = delete;

private:
  static void report(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && context.category &&
        QLatin1String(context.category) == QLatin1String("qt.modeltest"))
      ADD_FAILURE() << "item model rule broken: " << message.toStdString();
    else if (previous_)
      previous_(type, context, message);
  }

  static inline QtMessageHandler previous_ = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace bltest
