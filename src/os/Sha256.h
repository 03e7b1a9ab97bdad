// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 of a file's content, through OpenSSL's libcrypto: the launcher's record of a file
// it made tells an edit (a change of content) from a mere change of date by this hash.
#pragma once

#include <string>

namespace fnrx {

// The 32-byte SHA-256 digest of everything read from fd, from its start (pread: the file
// position stays). Returns false (errno set) when the file cannot be read.
bool Sha256OfFile(int fd, std::string& digest);

// The 32-byte SHA-256 digest of bytes.
std::string Sha256Of(const std::string& bytes);

}  // namespace fnrx
