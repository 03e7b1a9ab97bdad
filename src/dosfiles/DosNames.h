// SPDX-License-Identifier: GPL-3.0-or-later
// Names DOS keeps for its devices. DOS opens the device whatever the folder and the extension
// of the name: "D:\AUX.MAP" is the serial port, not a file, and the game handed it hangs or
// reads nothing. A file the game is to open must never be named so.
#pragma once

#include <string>

namespace fnrx {

// True when the part of name before its first dot is, without regard to ASCII case, a DOS
// device: CON, NUL, AUX, PRN, COM1 to COM9, LPT1 to LPT9, CLOCK$, CONFIG$ or DOSBox's
// EMMXXXX0. A name with a folder is judged by its last component.
bool IsDosDeviceName(const std::string& name);

}  // namespace fnrx
