/*
 * Two optionals hold the outcome, and the constructor that runs fills one of them; callers test
 * before reading.
 */
#pragma once
#include <optional>
#include <utility>

namespace baylark {

// A value or the error that stands in its place.
template <class T, class E> class Expected {
public:
  Expected(T value) : value_(std::move(value)) {}
  Expected(E error) : error_(std::move(error)) {}
  bool hasValue() const { return value_.has_value(); }
  explicit operator bool() const { return hasValue(); }
  // The accessors do not check: reading the side that is empty is undefined behaviour.
  const T &value() const & { return *value_; }
  T &&value() && { return std::move(*value_); }
  const T &operator*() const { return *value_; }
  const T *operator->() const { return &*value_; }
  const E &error() const { return *error_; }

private:
  std::optional<T> value_;
  std::optional<E> error_;
};

} // namespace baylark
