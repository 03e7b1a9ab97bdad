// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 digests of bytes and of files, as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fnrx {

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

// Reads the regular file at path (a link to one is followed; opened without blocking, so a FIFO
// never stalls) and returns its size and digest. Returns false with *error set when the file
// cannot be opened or read, is not a regular file, or holds more than max_size bytes. When bytes
// is given, the file's content is kept there too.
bool Sha256OfFile(const std::string& path, std::uint64_t max_size, FileDigest* digest,
                  std::string* error, std::string* bytes = nullptr);

}  // namespace fnrx
