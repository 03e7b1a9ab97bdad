// SPDX-License-Identifier: GPL-3.0-or-later
// netplay/: network games between launchers: what COMMIT.DAT says about the link, the lines a
// DOSBox start gets for the player's network choice (DosNetwork.h), and the check that a
// host's tunnel answers (IpxTunnel.h). The choice itself is handed in by the caller; nothing
// here keeps one. netplay/ uses maps/, dosfiles/ and os/ (all sockets through os/); no Qt.
#pragma once
