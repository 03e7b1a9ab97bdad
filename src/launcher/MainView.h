// SPDX-License-Identifier: GPL-3.0-or-later
// What the launcher's logic reads from and does to the main window, and nothing more. The
// windows implement it; tests use a double. A change that the window makes on the program's
// behalf runs the control's own handler at once, inside the change.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "launcher/FileListBox.h"

namespace fnrx {

enum class ValueLabel { kMapVal, kUserVal, kGameVal, kDefsVal };

class MainView {
 public:
  virtual ~MainView() = default;

  // Player-count radio group: the selected index (-1 for none); selecting one runs the
  // group's click handler when the selection changes (index > 7 selects the last entry,
  // index < 0 selects none).
  virtual int NumPlayerIndex() const = 0;
  virtual void SelectNumPlayer(int index) = 0;

  // Alias field: its text; setting it runs the field's change handler when the text changes.
  virtual std::string NameFieldText() const = 0;
  virtual void SetNameFieldText(const std::string& text) = 0;

  // "User Map" check box: its state; clearing it runs its click handler; then it is disabled.
  virtual bool UserMapChecked() const = 0;
  virtual void ClearAndDisableUserMap() = 0;

  // Notes memo, as the bytes of its text (lines separated by CR LF).
  virtual std::string MemoText() const = 0;
  virtual void SetMemoText(const std::string& text) = 0;

  // The four value labels of the "Chexums" box.
  virtual void SetValueCaption(ValueLabel label, const std::string& caption) = 0;

  // "Build" button.
  virtual void DisableBuildButton() = 0;

  // The map list.
  virtual FileListBox& MapList() = 0;

  // Tells the player something the launcher did or refused on its own (not an error that
  // ends a command), and returns when the player has seen it. The window shows a message
  // box; a view without one shows nothing.
  virtual void ShowMessage(const std::string& text) { (void)text; }

  // Asks the player whether a command goes on (true) or ends here (false), telling text; the
  // window shows a box with a button go_on and Cancel. A view without one goes on.
  virtual bool AskGoOn(const std::string& text, const std::string& go_on) {
    (void)text;
    (void)go_on;
    return true;
  }

  // Waits while something a command needs runs aside (a host's lookup, a question to its
  // game): done is asked again and again and what tells what it is doing. Returns true once
  // done says so, false when the player cancelled the wait or the program is to end. The
  // window keeps working meanwhile and shows the wait; a view without one only waits.
  virtual bool WaitWhile(const std::function<bool()>& done,
                         const std::function<std::string()>& what) {
    (void)what;
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
};

}  // namespace fnrx
