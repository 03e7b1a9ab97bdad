// SPDX-License-Identifier: GPL-3.0-or-later
// The default error display: every event handler and both sequences of the main window run
// through Guard, so that an error leaving one is shown to the user and the program goes on.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace fnrx {

// The application's title: the main window's caption and the error boxes' caption.
inline constexpr const char* kAppTitle = "Fennrox32";

// Shows message in a modal box owned by the application: caption kAppTitle, the critical icon,
// an OK button, and a full stop added when the message ends in a letter or digit.
void ShowErrorBox(const std::string& message);

// Runs handler; an error that leaves it is shown by ShowErrorBox. Returns false after an error.
template <class Handler>
bool Guard(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
    return false;
  }
}

}  // namespace fnrx
