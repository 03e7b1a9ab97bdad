// SPDX-License-Identifier: GPL-3.0-or-later
// The error the launcher reports in its own words (a map the game cannot load, a start that
// cannot happen). The operating system's layer below raises only its I/O errors (os/IOError.h).
#pragma once

#include <stdexcept>

namespace fnrx {

class ELauncherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fnrx
