// SPDX-License-Identifier: GPL-3.0-or-later
// What a step that can fail gives back, in every layer below the launcher's: it went through
// (with its value, for a Result), or it failed and Error() says what failed, in words the
// player may read. A failure always has words; nothing is signalled by an empty text or a
// sentinel word. Both are [[nodiscard]], so a caller that drops what a step said is warned
// (and the warnings fail the build).
#pragma once

#include <string>
#include <utility>

namespace fnrx {

// A failure on its way to an Outcome or a Result: `return Failure{"why"};`.
struct Failure {
  std::string error;
};

class [[nodiscard]] Outcome {
 public:
  // Went through.
  Outcome() = default;
  Outcome(Failure failure) : ok_(false), error_(std::move(failure.error)) {}

  bool Ok() const { return ok_; }
  // What failed ("" when Ok()).
  const std::string& Error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true), value_(std::move(value)) {}
  Result(Failure failure) : ok_(false), error_(std::move(failure.error)) {}

  bool Ok() const { return ok_; }
  // What failed ("" when Ok()).
  const std::string& Error() const { return error_; }
  // The value (default-made when failed).
  const T& Value() const& { return value_; }
  T&& Value() && { return std::move(value_); }

 private:
  bool ok_ = false;
  T value_{};
  std::string error_;
};

}  // namespace fnrx
