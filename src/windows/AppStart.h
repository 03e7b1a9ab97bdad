// SPDX-License-Identifier: GPL-3.0-or-later
// The application object as the program makes it, for the program and for its tests alike.
#pragma once

#include <QApplication>
#include <memory>

namespace fnrx {

// Makes the application object: its look ("Windows" unless the user chose a style, see
// AppStyle.h), its name, version, desktop entry and icon. argc and argv as QApplication takes
// them (both must outlive it).
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

}  // namespace fnrx
