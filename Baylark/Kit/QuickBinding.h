#pragma once
#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

namespace baylark {

// Points a view at another object, dropping its connections to the one before. False (and
// nothing done) when it already points there.
template <class T>
bool rebind(QPointer<T> &current, T *next, std::vector<QMetaObject::Connection> &connections) {
  if (next == current.data())
    return false;
  for (const auto &connection : connections)
    QObject::disconnect(connection);
  connections.clear();
  current = next;
  return true;
}

// Stores a property's new value and sends its change signal. False (and nothing done) when it
// already holds that value.
template <class Owner, class T, class U>
bool assignProperty(Owner *owner, T &stored, U &&value, void (Owner::*changed)()) {
  if (stored == value)
    return false;
  stored = std::forward<U>(value);
  emit(owner->*changed)();
  return true;
}

} // namespace baylark
