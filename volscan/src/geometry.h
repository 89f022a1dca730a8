// FAT volume geometry, decoded once from a boot sector and bounded by the device.
#pragma once

#include <cstdint>
#include <optional>

#include "outcome.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"
#include "tobrin/formats/file_system.h"

namespace volscan {

using tobrin::formats::FileSystem;

struct FatGeometry {
    tobrin::formats::fat::Variant variant = tobrin::formats::fat::Variant::fat32;
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t bytes_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t total_sectors = 0;
    std::uint32_t first_data_sector = 0;
    std::uint32_t root_cluster = 0;       // FAT32
    std::uint32_t root_entry_count = 0;   // FAT16
    std::uint32_t root_first_sector = 0;  // FAT16
    // Highest cluster number whose data lies on the device and inside the volume; chains
    // and folder buffers are bounded by it.
    std::uint32_t max_cluster = 1;
    // Larger size fields fail the entry check: FAT16 volumes hold no file above 2 GiB.
    std::uint64_t max_file_size = UINT64_MAX;

    // From the boot sector, which must describe a volume of `kind`.
    static Expected<FatGeometry> decode(tobrin::Bytes boot, FileSystem kind,
                                        std::uint64_t device_size);

    // First sector of cluster `c`; none below cluster 2, where no data cluster lies.
    std::optional<std::uint64_t> cluster_sector(std::uint32_t c) const;
    std::optional<std::uint64_t> cluster_offset(std::uint32_t c) const;
    // How the FAT is read for the cluster chains of this volume.
    tobrin::formats::fat::ChainRules chain_rules() const;
};

}  // namespace volscan
