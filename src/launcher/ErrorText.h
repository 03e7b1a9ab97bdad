// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the default error display.
#pragma once

#include <string>

namespace fnrx {

// message with a full stop appended when its last character sorts after "." (letters and
// digits do; a message ending in ".", "!" or ")" stays as it is).
std::string ErrorDisplayText(const std::string& message);

}  // namespace fnrx
