// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a downloaded archive of maps: reading, checking every entry and map, and writing into
// an empty maps folder, against `bsdtar -x` unpacking the same archive into an empty folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BenchFiles.h"
#include "Harness.h"
#include "launcher/AddMaps.h"
#include "maps/MapReader.h"

namespace fnrx::bench {

// A map the DOS game loads: one square sector and count sprites in it, every byte the reader
// does not look at filled from seed (so that the archive does not compress away).
inline std::string BenchMapBytes(int count, unsigned seed) {
  std::string out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  put(7, 4);
  put(512, 4), put(512, 4), put(0, 4), put(0, 2), put(0, 2);
  put(1, 2);  // one sector: walls 0 to 3
  std::string sector(kMapSectorSize, '\0');
  for (char& c : sector) c = static_cast<char>(next());
  sector[0] = 0, sector[1] = 0, sector[2] = 4, sector[3] = 0, sector[34] = 0, sector[35] = 0;
  out += sector;
  put(4, 2);
  const int xs[4] = {0, 1024, 1024, 0}, ys[4] = {0, 0, 1024, 1024};
  for (int i = 0; i < 4; ++i) {
    put(static_cast<std::uint32_t>(xs[i]), 4), put(static_cast<std::uint32_t>(ys[i]), 4);
    put(static_cast<std::uint32_t>((i + 1) % 4), 2), put(0xffff, 2), put(0xffff, 2);
    for (std::size_t j = 14; j < kMapWallSize; ++j) out += static_cast<char>(next());
  }
  put(static_cast<std::uint32_t>(count), 2);
  for (int i = 0; i < count; ++i) {
    std::string s(kMapSpriteSize, '\0');
    for (char& c : s) c = static_cast<char>(next());
    s[0] = 0, s[1] = 1, s[2] = 0, s[3] = 0, s[4] = 0, s[5] = 1, s[6] = 0, s[7] = 0;  // inside
    s[14] = static_cast<char>(next() % 200), s[15] = 0;  // a tile of the game's own art
    s[24] = 0, s[25] = 0;                                // in sector 0
    out += s;
  }
  return out;
}

inline void BenchAddMaps(const std::string& data) {
  PrintTitle("Adding a 10 MiB .zip of maps", {"Archive", "fnrx32 adding (read, check, write)",
                                              "bsdtar -x", "Ratio", "Target 1.5×"});
  const std::string src = data + "/addmaps-src";
  const std::string zip = data + "/addmaps.zip";
  const std::string dst = data + "/addmaps-dst";
  if (std::system(("rm -rf '" + src + "' '" + zip + "' && mkdir -p '" + src + "'").c_str()) != 0)
    throw std::runtime_error("the archive's folder could not be made");
  // 4,000 sprites a map (about 176 KiB), 72 maps: about 10 MiB packed.
  for (unsigned i = 0; i < 72; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/MAP%04u.MAP", i);
    PutFile(src + name, BenchMapBytes(4000, i));
  }
  if (std::system(("cd '" + src + "' && bsdtar -a -cf '" + zip + "' *.MAP").c_str()) != 0)
    throw std::runtime_error("bsdtar could not write the archive");
  auto empty = [&] {
    if (std::system(("rm -rf '" + dst + "' && mkdir -p '" + dst + "'").c_str()) != 0)
      throw std::runtime_error("the maps folder could not be emptied");
  };
  int added = 0;
  const Result r = Measure({
      {"add",
       [&] {
         const AddPlan plan = PlanAddMaps(dst, {ReadMapSource(zip)});
         added = WriteAddPlan(plan).maps_added;
       },
       empty},
      {"bsdtar",
       [&] {
         if (std::system(("bsdtar -x -f '" + zip + "' -C '" + dst + "'").c_str()) != 0)
           std::fprintf(stderr, "bsdtar failed\n");
       },
       empty},
  });
  if (added != 72) throw std::runtime_error("not every map was added");
  const double ratio = r.medians[0] / r.medians[1];
  PrintRow({std::to_string(ReadAll(zip).size() >> 20) + " MiB, 72 maps",
            FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]), FormatRatio(ratio),
            Verdict(ratio, 1.5)});
}

}  // namespace fnrx::bench
