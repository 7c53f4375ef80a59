// A value or a user-facing message, never both. Errors cross module boundaries only as this type.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qd {

// The message is shown to users as it is, so it is written in their language and not in the
// library's.
struct Error {
  std::string message;
};

inline Error err(std::string message) {
  return Error{std::move(message)};
}

// Exactly one alternative is held, the value at index 0 and the error at index 1. The accessors
// use std::get, so asking a failed Result for its value, or a successful one for its error, throws
// std::bad_variant_access.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const std::string& error() const { return std::get<1>(v_).message; }
  // Moves the error out, for example so that QD_TRY can return it from a function whose Result has
  // another value type.
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // Failure is a flag of its own, so an Error with an empty message still counts as failed.
  Result(Error e) : failed_(true), error_(std::move(e.message)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  bool failed_ = false;
  std::string error_;
};

// Returns a default Result<void>, which is a success with no message.
inline Result<void> ok() {
  return {};
}

}  // namespace qd

// Propagates the error of an expression that yields a Result; evaluates to nothing.
#define QD_TRY(expr)                                                         \
  do {                                                                       \
    auto&& qd_try_result_ = (expr);                                          \
    if (!qd_try_result_.ok()) return std::move(qd_try_result_).take_error(); \
  } while (0)
