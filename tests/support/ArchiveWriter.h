// SPDX-License-Identifier: GPL-3.0-or-later
// Archives for the tests, written with libarchive's writer: each entry its name's bytes, its
// kind and its content, so that a test builds exactly the archive a stranger could send.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fnrx::test {

struct ArchiveItem {
  ArchiveItem(std::string n, std::string b = "", unsigned t = AE_IFREG, std::string l = "",
              std::string h = "")
      : name(std::move(n)),
        bytes(std::move(b)),
        type(t),
        link(std::move(l)),
        hardlink(std::move(h)) {}
  std::string name;
  std::string bytes;
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
  std::string link;          // a symbolic link's target
  std::string hardlink;      // a hard link's target
};

enum class ArchiveKind { kZip, kZipCp437, kZipEncrypted, kSevenZip, kTarGz, kTar };

// The archive's bytes. kZipCp437 writes names (given in UTF-8) in code page 437 without the
// zip's UTF-8 flag, as DOS zip programs did; kZip flags non-ASCII names as UTF-8.
// kZipEncrypted encrypts every file entry (ZipCrypto) with the passphrase "secret".
inline std::string WriteArchive(ArchiveKind kind, const std::vector<ArchiveItem>& items) {
  // The writer converts names from the thread's character set; UTF-8 here.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t old = uselocale(utf8);
  struct archive* a = archive_write_new();
  switch (kind) {
    case ArchiveKind::kZip:
      archive_write_set_format_zip(a);
      break;
    case ArchiveKind::kZipCp437:
      archive_write_set_format_zip(a);
      archive_write_set_format_option(a, "zip", "hdrcharset", "CP437");
      break;
    case ArchiveKind::kZipEncrypted:
      archive_write_set_format_zip(a);
      archive_write_set_format_option(a, "zip", "encryption", "zipcrypt");
      archive_write_set_passphrase(a, "secret");
      break;
    case ArchiveKind::kSevenZip:
      archive_write_set_format_7zip(a);
      break;
    case ArchiveKind::kTarGz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_gzip(a);
      break;
    case ArchiveKind::kTar:
      archive_write_set_format_pax_restricted(a);
      break;
  }
  std::vector<char> buffer(64u << 20);
  size_t used = 0;
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const ArchiveItem& item : items) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_filetype(e, item.type);
    archive_entry_set_perm(e, item.type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_mtime(e, 1000000000, 0);
    if (!item.link.empty()) archive_entry_set_symlink(e, item.link.c_str());
    if (!item.hardlink.empty()) archive_entry_set_hardlink(e, item.hardlink.c_str());
    if (item.type == AE_IFREG && item.hardlink.empty())
      archive_entry_set_size(e, static_cast<la_int64_t>(item.bytes.size()));
    else
      archive_entry_set_size(e, 0);
    if (archive_write_header(a, e) < ARCHIVE_WARN)
      throw std::runtime_error(archive_error_string(a));
    if (item.type == AE_IFREG && item.hardlink.empty() && !item.bytes.empty())
      archive_write_data(a, item.bytes.data(), item.bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  uselocale(old);
  freelocale(utf8);
  return std::string(buffer.data(), used);
}

}  // namespace fnrx::test
