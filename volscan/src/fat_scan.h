// FAT16 and FAT32: preparing a context and walking the folder tree for deleted files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context.h"
#include "outcome.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"
#include "volscan.h"

namespace volscan {

// Decodes the geometry from the boot sector read through the volume's own handle.
Expected<FatVolume> init_fat(const tobrin::platform::DeviceHandle& device, FileSystem kind);

// Walks the folders from the root and reports each deleted file as it is found. False
// when the root folder cannot be loaded.
bool scan_fat(VolscanContext& context, VolscanLineCallback callback);

// The clusters of the chain from `start` in the first FAT, as far as it holds: ended at
// an end-of-chain or bad-cluster value, a free entry, a cluster seen before or beyond
// the volume, or a FAT read that fails.
tobrin::formats::fat::Chain cluster_chain(const tobrin::platform::DeviceHandle& device,
                                          const FatGeometry& geometry, std::uint32_t start);

// Directory entry (32 bytes): short name @0 (8 + 3), attributes u8 @11, first cluster
// high u16 @20, write time u16 @22, write date u16 @24, first cluster low u16 @26,
// size u32 @28.
bool passes_entry_check(tobrin::Bytes entry, const FatGeometry& geometry);

// "NAME.EXT" in the ANSI code page; a deleted entry's first byte shows as "_", and a
// base or extension marked lower-case (byte 12) shows in lower case.
std::string short_name(tobrin::Bytes entry);

}  // namespace volscan
