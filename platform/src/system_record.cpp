/*
 * Reads a fixed-numbered MFT record directly by its position and walks its attributes.
 * read_system_record chains read_exact, the FILE signature check and the fixups, so callers get a
 * repaired record or nullopt.
 */
#include "system_record.h"

#include <cstring>

#include "tobrin/platform/ntfs.h"

namespace tobrin::platform {

std::optional<std::vector<std::uint8_t>> read_exact(const BlockDevice& dev, std::uint64_t offset,
                                                    std::uint64_t length) {
    // A length larger than the whole device is refused before the buffer is allocated.
    if (length > dev.size()) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    if (!dev.read_at(offset, bytes).ok()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> read_system_record(const BlockDevice& volume,
                                                            const NtfsBoot& boot,
                                                            std::uint32_t number) {
    // Example: the MFT at cluster 4 with 4096-byte clusters and 1024-byte records puts record 6 at
    // 16384 + 6144 = 22528.
    const std::uint64_t offset = boot.mft_cluster * std::uint64_t{boot.cluster_size} +
                                 std::uint64_t{number} * boot.record_size;
    auto record = read_exact(volume, offset, boot.record_size);
    if (!record || std::memcmp(record->data(), "FILE", 4) != 0 || !apply_ntfs_fixups(*record)) {
        return std::nullopt;
    }
    return record;
}

std::optional<Bytes> find_attribute(Bytes record, std::uint32_t type) {
    std::uint64_t pos = load_le<std::uint16_t>(record, 20);
    while (fits(record, pos, 16)) {
        const std::uint32_t found = load_le<std::uint32_t>(record, pos);
        const std::uint32_t length = load_le<std::uint32_t>(record, pos + 4);
        if (found == 0xFFFFFFFF || length < 16 || !fits(record, pos, length)) break;
        const Bytes attr = record.subspan(pos, length);
        if (found == type && attr[9] == 0) return attr;  // byte 9: name length
        pos += length;
    }
    return std::nullopt;
}

}  // namespace tobrin::platform
