/*
 * Reads whole blocks from the volume device: a length beyond the device size becomes too_large,
 * and a short or failed read becomes read_failed. read_boot_sector sizes its block from the device
 * geometry.
 */
#include "device_io.h"

namespace volscan {

using tobrin::platform::DeviceHandle;

Expected<std::vector<std::uint8_t>> read_block(const DeviceHandle& device, std::uint64_t offset,
                                               std::uint64_t length) {
    if (length > device.size()) return Failure::too_large;
    std::vector<std::uint8_t> block(length);
    if (!read_exact(device, offset, block)) return Failure::read_failed;
    return block;
}

Expected<std::vector<std::uint8_t>> read_boot_sector(const DeviceHandle& device) {
    const std::uint32_t sector = device.geometry().bytes_per_sector;
    return read_block(device, 0, sector > 512 ? sector : 512);
}

}  // namespace volscan
