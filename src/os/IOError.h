// SPDX-License-Identifier: GPL-3.0-or-later
// Errors of the run time: the I/O error with its numeric code, and the stream errors that the
// file copy raises. Every checked file operation throws one of these; the windows show the
// message through the default error display.
#pragma once

#include <stdexcept>
#include <string>

namespace fnrx {

// I/O error codes the launcher's messages are known by.
enum IOCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kReadBeyondEof = 100,
  kDiskFull = 101,
  kInvalidNumericInput = 106,
  kDiskFullWin = 112,
  kAlreadyExists = 183,
};

// The words shown for an I/O error code ("File not found", ..., "I/O error %d").
std::string IOErrorText(int code);

// Maps an errno value to the I/O error code whose words describe it.
int IOCodeFromErrno(int err);

// The run time's I/O error: a code and its words.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

[[noreturn]] void RaiseIOError(int code);
// Raises the I/O error that describes errno value err.
[[noreturn]] void RaiseErrno(int err);

// Stream errors: a file that could not be opened, created, or moved.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EFOpenError : public EStreamError {
 public:
  // "Cannot open file %s"
  explicit EFOpenError(const std::string& path);
};

class EFCreateError : public EStreamError {
 public:
  // "Cannot create file %s"
  explicit EFCreateError(const std::string& path);
};

class EFCantMove : public EStreamError {
 public:
  // "Cannot move file %s"
  explicit EFCantMove(const std::string& path);
};

}  // namespace fnrx
