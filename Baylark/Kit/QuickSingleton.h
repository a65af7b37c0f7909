#pragma once
#include <QJSEngine>

class QQmlEngine;

namespace baylark {

// One instance for the whole process: every QML engine and the C++ around them share it, and it
// lives as long as the process (QML never takes it over). T befriends this to keep its
// constructor private.
template <class T> class QuickSingleton {
public:
  static T *instance() {
    static T *one = new T;
    return one;
  }
  static T *create(QQmlEngine *, QJSEngine *) {
    T *one = instance();
    QJSEngine::setObjectOwnership(one, QJSEngine::CppOwnership);
    return one;
  }
};

} // namespace baylark
