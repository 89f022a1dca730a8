/*
 * Decodes parts of an NTFS file record: update-sequence fixups, the attribute walk, and an
 * attribute's value as resident bytes or as a run list of cluster extents. Offsets and lengths
 * read from the data are checked with fits before the bytes they name are used.
 */
#include "tobrin/platform/ntfs.h"

namespace tobrin {

std::optional<std::vector<NtfsRun>> decode_ntfs_runs(Bytes pairs) {
    std::vector<NtfsRun> runs;
    std::int64_t lcn = 0;
    std::uint64_t pos = 0;
    while (true) {
        if (!fits(pairs, pos, 1)) return std::nullopt;
        const std::uint8_t header = pairs[pos];
        if (header == 0) return runs;
        // Low nibble gives the bytes of the length, high nibble the bytes of the offset from the
        // previous run's start: header 0x21 then 18 34 56 gives 24 clusters at 0x5634 past the
        // previous start.
        const unsigned length_bytes = header & 0x0F;
        const unsigned offset_bytes = header >> 4;
        if (length_bytes == 0 || length_bytes > 8 || offset_bytes == 0 || offset_bytes > 8 ||
            !fits(pairs, pos + 1, length_bytes + offset_bytes)) {
            return std::nullopt;
        }
        const std::int64_t count = load_le_varint(pairs, pos + 1, length_bytes, true);
        const std::int64_t delta =
            load_le_varint(pairs, pos + 1 + length_bytes, offset_bytes, true);
        // A negative count, a zero offset, overflow of the running start or a negative start ends
        // decoding with nullopt.
        if (count < 0 || delta == 0 || __builtin_add_overflow(lcn, delta, &lcn) || lcn < 0) {
            return std::nullopt;
        }
        runs.push_back({lcn, count});
        pos += 1 + length_bytes + offset_bytes;
    }
}

bool apply_ntfs_fixups(MutableBytes record) {
    constexpr std::uint64_t kBlock = 512;
    const std::uint16_t usa = load_le<std::uint16_t>(record, 4);
    const std::uint16_t count = load_le<std::uint16_t>(record, 6);
    // count includes the check value, so count - 1 sectors of 512 bytes carry it: a 1024-byte
    // record with count 3 has it at offsets 510 and 1022.
    if (count == 0 || !fits(record, usa, 2ull * count) ||
        std::uint64_t{count - 1u} * kBlock > record.size()) {
        return false;
    }
    const std::uint16_t check = load_le<std::uint16_t>(record, usa);
    // Every sector is checked before any is changed, so a torn record returns false unmodified.
    for (std::uint64_t k = 1; k < count; ++k) {
        if (load_le<std::uint16_t>(record, k * kBlock - 2) != check) return false;
    }
    for (std::uint64_t k = 1; k < count; ++k) {
        store_le16(record, k * kBlock - 2, load_le<std::uint16_t>(record, usa + 2 * k));
    }
    return true;
}

std::optional<Bytes> find_ntfs_attribute(Bytes record, std::uint32_t type) {
    std::uint64_t pos = load_le<std::uint16_t>(record, 20);
    while (fits(record, pos, 16)) {
        const std::uint32_t found = load_le<std::uint32_t>(record, pos);
        const std::uint32_t length = load_le<std::uint32_t>(record, pos + 4);
        // The end marker or a length below the 16-byte header stops the walk; a zero length would
        // never advance pos.
        if (found == 0xFFFFFFFF || length < 16 || !fits(record, pos, length)) break;
        const Bytes attribute = record.subspan(pos, length);
        if (found == type && attribute[9] == 0) return attribute;
        pos += length;
    }
    return std::nullopt;
}

std::optional<std::vector<NtfsRun>> ntfs_attribute_runs(Bytes attribute) {
    // Byte 8 is nonzero for a run list, whose offset at 32 must fall inside the attribute.
    if (!fits(attribute, 0, 34) || attribute[8] == 0) return std::nullopt;
    const std::uint16_t pairs = load_le<std::uint16_t>(attribute, 32);
    if (pairs >= attribute.size()) return std::nullopt;
    return decode_ntfs_runs(attribute.subspan(pairs));
}

std::optional<Bytes> ntfs_resident_value(Bytes attribute) {
    if (!fits(attribute, 0, 22) || attribute[8] != 0) return std::nullopt;
    const std::uint32_t length = load_le<std::uint32_t>(attribute, 16);
    const std::uint16_t offset = load_le<std::uint16_t>(attribute, 20);
    if (!fits(attribute, offset, length)) return std::nullopt;
    return attribute.subspan(offset, length);
}

}  // namespace tobrin
