#pragma once
#include <QObject>
#include <map>
#include <string>
#include <vector>

namespace bltest {

// Hooks every NOTIFY signal of an object's properties and records which property notified, in
// order. For tests of the model's change rules.
class NotifyRecorder : public QObject {
  Q_OBJECT
public:
  explicit NotifyRecorder(QObject *observed);

  int count(const std::string &property) const;
  int total() const { return static_cast<int>(events_.size()); }
  const std::vector<std::string> &events() const { return events_; }
  void clear() { events_.clear(); }

private slots:
  void record();

private:
  std::map<int, std::string> propertyOfSignal_;
  std::vector<std::string> events_;
};

} // namespace bltest
