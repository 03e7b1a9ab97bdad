// The look of the windows: Qt's built-in "Windows" style (group box titles in the frame line,
// bevelled buttons and edits), unless the user chose a style with Qt's own -style option or
// the QT_STYLE_OVERRIDE environment variable.
#pragma once

namespace fnrx {

// True when the command line (before QApplication takes its options out of it) or the
// environment names a style.
bool StyleChosenByUser(int argc, const char* const* argv);

// Makes "Windows" the application's style. Call after the QApplication exists.
void UseWindowsStyle();

}  // namespace fnrx
