// SPDX-License-Identifier: GPL-3.0-or-later
// The look of the windows: Qt's built-in "Windows" style (group box titles in the frame line,
// bevelled buttons and edits) in the classic grey of its desktop, unless the user chose a
// style with Qt's own -style option or the QT_STYLE_OVERRIDE environment variable.
#pragma once

#include <QPalette>

namespace fnrx {

// True when the command line (before QApplication takes its options out of it) or the
// environment names a style.
bool StyleChosenByUser(int argc, const char* const* argv);

// Makes "Windows" the application's style, with the colours of the desktop it comes from
// (ClassicPalette). Call after the QApplication exists.
void UseWindowsStyle();

// The Windows 95 colours: a #C0C0C0 face with white and #808080 edges and a black shadow,
// black text on white fields, navy selections with white text.
QPalette ClassicPalette();

}  // namespace fnrx
