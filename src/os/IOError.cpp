// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/IOError.h"

#include <cerrno>

namespace fnrx {

std::string IOErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int IOCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFullWin;
    case EEXIST:
      return kAlreadyExists;
    case EXDEV:
      return 17;  // not the same device
    case EINVAL:
      return 87;  // invalid parameter
    case ENOTEMPTY:
      return 145;  // directory not empty
    case EIO:
      return 1117;  // device I/O error
    default:
      return 31;  // general failure
  }
}

EInOutError::EInOutError(int code) : std::runtime_error(IOErrorText(code)), code_(code) {}

void RaiseIOError(int code) {
  throw EInOutError(code);
}

void RaiseErrno(int err) {
  throw EInOutError(IOCodeFromErrno(err));
}

EFOpenError::EFOpenError(const std::string& path) : EStreamError("Cannot open file " + path) {}

EFCreateError::EFCreateError(const std::string& path)
    : EStreamError("Cannot create file " + path) {}

EFCantMove::EFCantMove(const std::string& path) : EStreamError("Cannot move file " + path) {}

}  // namespace fnrx
