// What the shell's own functions give back when they can fail: the value, or the failure that
// took its place. GError stays at the calls into GLib, GIO and WebKit that give or take one.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace folvo {

// Why something failed: the text that goes on as it is (to the page, standard error or a log
// line), and the system's error number where the cause was one.
struct Failure {
  std::string message;
  int code = 0;  // an errno value, or 0
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Failure& failure() const& { return std::get<1>(state_); }
  Failure&& failure() && { return std::get<1>(std::move(state_)); }
  const std::string& error() const { return failure().message; }

 private:
  std::variant<T, Failure> state_;
};

// Done, or the failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }

  const Failure& failure() const& { return *failure_; }
  Failure&& failure() && { return *std::move(failure_); }
  const std::string& error() const { return failure_->message; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace folvo
