// SPDX-License-Identifier: GPL-3.0-or-later
// File operations of the launcher: copy a file to a path or into a directory, move a file,
// test a path's attribute bits, and start a program.
#pragma once

#include <string>

#include "os/IOError.h"
#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx {

// True when path exists and its attribute bits include every bit of bits.
bool HasAttributes(const std::string& path, int bits);

// Copies source to destination, a file path or an existing directory to copy into. Raises
// EFOpenError (source as passed in), EFCreateError (the expanded target path) or the I/O
// error of a failed read or write; a failed copy removes the target it had created.
void CopyToPath(const std::string& source, const std::string& destination);

// Moves source to the file path destination: a rename first, else (unless source is
// read-only: EFCantMove) a copy followed by a deletion of source whose result is not examined.
void MoveToPath(const std::string& source, const std::string& destination);

// Starts the planned program through starter (the plan as it was checked), as part of run;
// the result is not examined.
void StartProgram(ProgramStarter& starter, const StartPlan& plan, Run& run);

}  // namespace fnrx
