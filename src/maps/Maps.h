// SPDX-License-Identifier: GPL-3.0-or-later
// maps/: BUILD maps as files, read without a window: the map reader, what a map says about
// itself, and the geometry of its overhead picture. Maps uses dosfiles/ and os/ only; no Qt,
// no launcher state. The launcher and the windows show what this folder reads.
#pragma once
