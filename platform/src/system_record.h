// The first records of an NTFS master file table, which the file system keeps
// at fixed places: the volume services read their metadata from them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "volume_bitmap.h"

namespace tobrin::platform {

constexpr std::uint32_t kVolumeRecord = 3;  // $Volume
constexpr std::uint32_t kBitmapRecord = 6;  // $Bitmap

std::optional<std::vector<std::uint8_t>> read_exact(const BlockDevice& dev, std::uint64_t offset,
                                                    std::uint64_t length);

// System record `number`, its update-sequence fixups applied; nullopt when torn or unreadable.
std::optional<std::vector<std::uint8_t>> read_system_record(const BlockDevice& volume,
                                                            const NtfsBoot& boot,
                                                            std::uint32_t number);

// The first unnamed attribute of `type` in a record: its whole header and value.
std::optional<Bytes> find_attribute(Bytes record, std::uint32_t type);

}  // namespace tobrin::platform
