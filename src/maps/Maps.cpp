// SPDX-License-Identifier: GPL-3.0-or-later
// The maps library's own translation unit: the readers of maps live in files of their own.
#include "maps/Maps.h"
