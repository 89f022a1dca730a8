/*
 * Reads fixed-size records by position from a stream made of pieces, each piece fetched through
 * reader_ at a device offset. The record's fixup is applied before it is handed back, either as
 * bytes (record) or decoded into an MftRecord (take).
 */
#include "tobrin/formats/ntfs_mft.h"

namespace tobrin::formats::ntfs {

bool MftRecords::read(std::uint64_t offset, MutableBytes out) {
    return stream_.read(offset, out, [this](std::uint64_t at, MutableBytes piece) {
        return reader_.read(at, piece).ok();
    });
}

std::optional<std::uint64_t> MftRecords::device_offset(std::uint64_t position) const {
    if (position >= count()) return std::nullopt;
    return stream_.device_offset(position * record_size_, record_size_);
}

// A position at or past count() and a failed fixup both give corrupt; only a failed read gives
// read_failed.
Outcome<std::vector<std::uint8_t>> MftRecords::record(std::uint64_t position) {
    if (position >= count()) return Fault::corrupt;
    std::vector<std::uint8_t> bytes(record_size_);
    if (!read(position * record_size_, bytes)) return Fault::read_failed;
    if (apply_fixup(bytes) != Fixup::applied) return Fault::corrupt;
    return bytes;
}

std::optional<MftRecord> MftRecords::take(PassedOver& passed_over, MutableBytes bytes,
                                          std::uint64_t position) {
    // A fixup that does not apply is counted by kind through pass_over, and the record is skipped.
    if (const Fixup fixup = apply_fixup(bytes); fixup != Fixup::applied) {
        pass_over(passed_over, fixup);
        return std::nullopt;
    }
    const auto header = decode_header(bytes);
    if (!header) {
        ++passed_over.corrupt;
        return std::nullopt;
    }
    // Without a number in the header, the record's position is used as its number.
    return MftRecord{bytes, *header, header->number.value_or(position), position};
}

}  // namespace tobrin::formats::ntfs
