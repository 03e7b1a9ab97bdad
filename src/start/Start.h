// SPDX-License-Identifier: GPL-3.0-or-later
// start/: what a click starts and how it went. A start is planned by a function of its inputs
// (StartPlan.h: the program, its parameters, its directory, what earlier steps will have
// changed, the network choice), written out as a DOSBox configuration (DosBox.h), carried out
// by a separate step through a ProgramStarter handed in by the caller, and watched until it
// ends (RunWatch.h). start/ uses netplay/, maps/, dosfiles/ and os/; no Qt.
#pragma once
