// SPDX-License-Identifier: GPL-3.0-or-later
// os/: every call into the operating system lives here and nowhere else: opening, reading and
// replacing files (FileReplace.h states the rules every writer obeys), paths and the lookup of
// names without regard to case, the player's own folders, the run time's errors, processes
// and sockets. os/ uses the C++ library and POSIX only; it knows nothing of the game, of the
// launcher or of any window, and no Qt.
#pragma once
