// Reads from the volume handle, with every short or failed read reported as such.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "outcome.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/formats/reader.h"
#include "tobrin/platform/handle.h"

namespace volscan {

using tobrin::platform::read_exact;

// The volume's bytes for the walks of the formats layer that need more than they were
// handed: a FAT chain, a non-resident attribute list.
class VolumeReader final : public tobrin::formats::ByteReader {
  public:
    explicit VolumeReader(const tobrin::platform::DeviceHandle& device) : device_(device) {}
    tobrin::formats::Outcome<tobrin::formats::Done> read(std::uint64_t offset,
                                                         tobrin::MutableBytes out) override {
        if (!read_exact(device_, offset, out)) return tobrin::formats::Fault::read_failed;
        return tobrin::formats::done;
    }

  private:
    const tobrin::platform::DeviceHandle& device_;
};

// A zeroed buffer of `length` bytes read from `offset`.
Expected<std::vector<std::uint8_t>> read_block(const tobrin::platform::DeviceHandle& device,
                                               std::uint64_t offset, std::uint64_t length);

// The boot sector read the kind initialisations use: the disk's sector size when it
// exceeds 512 bytes, else 512.
Expected<std::vector<std::uint8_t>> read_boot_sector(const tobrin::platform::DeviceHandle& device);

}  // namespace volscan
