// SPDX-License-Identifier: GPL-3.0-or-later
// dosfiles/: the game era's file rules: lines ending at CR with Ctrl-Z as the end of a file
// (TextFile.h), the notes' memo bytes (MemoText.h) and code page 437 (Cp437.h). It reads and
// writes only through os/; no Qt.
#pragma once
