// The records of an MFT, read through a ByteReader along the MFT's extents: the one
// record source of both engines and of the count ahead of a scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tobrin/formats/ntfs.h"

namespace tobrin::formats::ntfs {

// A record as a walk meets it: fixed up, its header decoded.
struct MftRecord {
    MutableBytes bytes;
    RecordHeader header;
    std::uint64_t number = 0;    // the header's, else the record's place along the extents
    std::uint64_t position = 0;  // its place along the extents
};

class MftRecords final : public RecordSource {
  public:
    MftRecords(ByteReader& reader, const std::vector<Extent>& extents, std::uint64_t record_size)
        : reader_(reader), stream_(extents), record_size_(record_size) {}

    std::uint64_t count() const { return record_size_ ? stream_.size() / record_size_ : 0; }
    std::uint64_t record_size() const { return record_size_; }
    // Where the record at `position` lies on the device; none when it lies outside or is
    // split over two extents.
    std::optional<std::uint64_t> device_offset(std::uint64_t position) const;
    // The record at `position`, fixed up; corrupt without its signature or when its
    // fixups fail, read_failed when it cannot be read.
    Outcome<std::vector<std::uint8_t>> record(std::uint64_t position) override;

    // Visits the records at positions [first, end) in order, read in blocks; a block that
    // cannot be read whole is read again record by record, so that an unreadable record
    // costs only itself. Slots without the "FILE" signature hold no record and are passed
    // silently, as are records whose flags word `wanted(flags)` refuses (before their
    // fixups: the flags word lies in no protected stride). Unreadable, torn and corrupt
    // records are counted in `passed_over`. `visit(MftRecord&)` returns false to stop.
    template <class Wanted, class Visit>
    void walk(PassedOver& passed_over, Wanted&& wanted, Visit&& visit, std::uint64_t first = 0,
              std::uint64_t end = UINT64_MAX) {
        end = std::min(end, count());
        if (first >= end) return;
        const std::uint64_t per_block = std::max<std::uint64_t>(1, kBlockBytes / record_size_);
        for (std::uint64_t start = first; start < end; start += per_block) {
            const std::uint64_t n = std::min(per_block, end - start);
            block_.resize(n * record_size_);
            const bool whole = read(start * record_size_, block_);
            for (std::uint64_t i = 0; i < n; ++i) {
                MutableBytes bytes = MutableBytes(block_).subspan(i * record_size_, record_size_);
                if (!whole && !read((start + i) * record_size_, bytes)) {
                    ++passed_over.unreadable;
                    continue;
                }
                if (!wanted(load_le<std::uint16_t>(bytes, record::kFlags)) ||
                    !has_file_signature(bytes)) {
                    continue;
                }
                auto record = take(passed_over, bytes, start + i);
                if (record && !visit(*record)) return;
            }
        }
    }

  private:
    static constexpr std::uint64_t kBlockBytes = 256 * 1024;
    bool read(std::uint64_t offset, MutableBytes out);
    // The record fixed up with its header, or none (counted) when either fails.
    std::optional<MftRecord> take(PassedOver& passed_over, MutableBytes bytes,
                                  std::uint64_t position);

    ByteReader& reader_;
    RunStream stream_;
    std::uint64_t record_size_;
    std::vector<std::uint8_t> block_;
};

// Every record wanted.
inline bool every_record(std::uint16_t) {
    return true;
}

}  // namespace tobrin::formats::ntfs
