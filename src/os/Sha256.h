// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 through OpenSSL's libcrypto, streamed in blocks: a record of a file tells an edit (a
// change of content) from a mere change of date by this hash, and two computers can tell by it
// that they hold the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fnrx {

// The 32-byte SHA-256 digest of everything read from fd, from its start (pread: the file
// position stays). Returns false (errno set) when the file cannot be read.
bool Sha256OfFile(int fd, std::string& digest);

// The digest of size bytes at data: 64 lower-case hexadecimal digits.
std::string Sha256Hex(const void* data, std::size_t size);
inline std::string Sha256Hex(const std::string& bytes) {
  return Sha256Hex(bytes.data(), bytes.size());
}

// A file's size and digest.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// Whether a link as the last part of a path is followed.
enum class LastLink { kFollow, kRefuse };

// Reads the regular file at path (a link to one is followed unless last_link refuses it; opened
// without blocking, so a FIFO never stalls) and returns its size and digest. Returns false with
// *error set when the file cannot be opened or read, is a refused link, is not a regular file,
// or holds more than max_size bytes. When bytes is given, the file's content is kept there too.
bool Sha256OfFile(const std::string& path, std::uint64_t max_size, FileDigest* digest,
                  std::string* error, std::string* bytes = nullptr,
                  LastLink last_link = LastLink::kFollow);

}  // namespace fnrx
