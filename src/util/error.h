// Error values that travel beside results. An empty Error means success.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velmar {

class Error {
 public:
  Error() = default;  // no error

  // A new error with its own identity.
  static Error New(std::string message);
  // An error whose message is `prefix` followed by `inner`'s message and that still
  // reports `inner` (and whatever `inner` wraps) through Is().
  static Error Wrap(std::string_view prefix, const Error& inner);

  explicit operator bool() const { return node_ != nullptr; }
  // True for success, as Result::ok() is.
  bool ok() const { return node_ == nullptr; }
  const std::string& message() const;

  // True when this error is `target` or wraps it. Compares identity, not text.
  bool Is(const Error& target) const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> wrapped;
  };
  std::shared_ptr<const Node> node_;
};

// A result and the error that may stand beside it. Both may be meaningful at once
// (a listing that broke off returns what it read and why it stopped).
template <typename T>
struct Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}    // NOLINT: implicit by design
  Result(Error e) : err(std::move(e)) {}  // NOLINT: implicit by design
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}

  bool ok() const { return !err; }
};

}  // namespace velmar
