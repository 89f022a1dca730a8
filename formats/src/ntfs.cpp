/*
 * Decodes NTFS boot sectors, MFT record headers, attributes, run lists and attribute lists, and
 * gathers a file's names and unnamed data stream across its base and extension records. Records
 * pass through apply_fixup before decoding, and AttributeWalk then yields each attribute until the
 * end marker or a fault. FileGatherer::gather resets its state, takes the base record's
 * attributes, follows its attribute list into extension records and finally joins non-resident
 * data extents by VCN. mft_runs uses the same path for record 0, finding the MFT's extension
 * records through the runs in record 0 itself.
 */
#include "tobrin/formats/ntfs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "tobrin/formats/ntfs_mft.h"

namespace tobrin::formats::ntfs {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

}  // namespace

Outcome<BootSector> decode_boot_sector(Bytes sector) {
    if (!fits(sector, 0, boot::kSize)) return Fault::corrupt;
    BootSector b;
    // Fields are taken as stored; decode_geometry does the checking.
    b.ntfs_oem_id = std::memcmp(sector.data() + boot::kOemId, "NTFS    ", 8) == 0;
    b.bytes_per_sector = load_le<std::uint16_t>(sector, boot::kBytesPerSector);
    b.sectors_per_cluster = sector[boot::kSectorsPerCluster];
    b.total_sectors = load_le<std::uint64_t>(sector, boot::kTotalSectors);
    b.mft_cluster = load_le<std::uint64_t>(sector, boot::kMftCluster);
    b.mirror_cluster = load_le<std::uint64_t>(sector, boot::kMirrorCluster);
    b.record_size_code = static_cast<std::int8_t>(sector[boot::kRecordSizeCode]);
    b.index_size_code = static_cast<std::int8_t>(sector[boot::kIndexSizeCode]);
    const auto zero = [&](std::uint64_t from, std::uint64_t to) {
        return std::all_of(sector.begin() + from, sector.begin() + to,
                           [](std::uint8_t byte) { return byte == 0; });
    };
    // Ranges are half-open, so byte 21 and bytes 24 to 31 need not be zero.
    b.fat_fields_zero = zero(14, 21) && zero(22, 24) && zero(32, 36);
    return b;
}

Outcome<Geometry> decode_geometry(Bytes sector, std::uint64_t volume_bytes) {
    const auto boot = decode_boot_sector(sector);
    if (!boot) return boot.fault();
    const bool plausible = boot->ntfs_oem_id && boot->fat_fields_zero &&
                           is_power_of_two_in(boot->bytes_per_sector, 256, 8192) &&
                           is_cluster_factor(boot->sectors_per_cluster) &&
                           valid_size_code(boot->record_size_code) &&
                           valid_size_code(boot->index_size_code);
    if (!plausible) return Fault::corrupt;
    Geometry g;
    g.bytes_per_sector = boot->bytes_per_sector;
    g.sectors_per_cluster = boot->sectors_per_cluster;
    g.total_sectors = boot->total_sectors;
    g.mft_cluster = boot->mft_cluster;
    g.mirror_cluster = boot->mirror_cluster;
    g.record_size = *size_from_code(boot->record_size_code, g.bytes_per_cluster());
    // Cluster numbers are compared, not multiplied, so that no product can wrap.
    const std::uint64_t volume_sectors = volume_bytes / g.bytes_per_sector;
    // Example: a 1 GiB volume with 512-byte sectors and 8 sectors per cluster has 2097152 sectors
    // and 262144 clusters, so the MFT must start below cluster 262144.
    const std::uint64_t volume_clusters = volume_sectors / g.sectors_per_cluster;
    if (g.total_sectors > volume_sectors || g.mft_cluster >= volume_clusters ||
        g.mirror_cluster >= volume_clusters) {
        return Fault::corrupt;
    }
    return g;
}

bool readable_record_size(std::uint64_t size) {
    // Record sizes from 512 bytes to 1 MiB are accepted for reading.
    return size >= 512 && size <= (1u << 20);
}

bool valid_size_code(std::int8_t code) {
    // A negative code -n means 2^n bytes, so -9 to -31 give 512 bytes to 2 GiB. A positive code
    // must be a power of two up to 64 and counts clusters.
    if (code < 0) return code >= -31 && code <= -9;
    return code > 0 && code <= 64 && (code & (code - 1)) == 0;
}

std::optional<std::uint64_t> size_from_code(std::int8_t code, std::uint64_t cluster_size) {
    if (!valid_size_code(code)) return std::nullopt;
    // Example: -10 gives 1024 bytes, 2 with 4096-byte clusters gives 8192, and a product over 64
    // bits gives none.
    if (code < 0) return std::uint64_t{1} << -code;
    if (cluster_size > kMaxU64 / static_cast<std::uint64_t>(code)) return std::nullopt;
    return static_cast<std::uint64_t>(code) * cluster_size;
}

bool has_file_signature(Bytes record) {
    return fits(record, record::kSignature, 4) &&
           std::memcmp(record.data() + record::kSignature, "FILE", 4) == 0;
}

Fixup apply_fixup(MutableBytes record) {
    const std::uint64_t offset = load_le<std::uint16_t>(record, record::kUsaOffset);
    const std::uint64_t count = load_le<std::uint16_t>(record, record::kUsaCount);
    // The array holds the check value and then one saved word per stride, so a record of four
    // strides needs a count of exactly 5.
    if (!has_file_signature(record) || offset % 2 != 0 || count == 0 ||
        !fits(record, offset, 2 * count) || record.size() % record::kStride != 0 ||
        count - 1 != record.size() / record::kStride) {
        return Fixup::corrupt;
    }
    const std::uint16_t check = load_le<std::uint16_t>(record, offset);
    // Every stride is checked before any is restored, so a torn record is left as it was read.
    for (std::uint64_t k = 1; k < count; ++k) {
        if (load_le<std::uint16_t>(record, k * record::kStride - 2) != check) return Fixup::torn;
    }
    for (std::uint64_t k = 1; k < count; ++k) {
        // Puts each stride's saved last two bytes back in place of the check value.
        store_le16(record, k * record::kStride - 2, load_le<std::uint16_t>(record, offset + 2 * k));
    }
    return Fixup::applied;
}

void pass_over(PassedOver& tally, Fixup fixup) {
    // Applied records add nothing to the tally.
    if (fixup == Fixup::torn) ++tally.torn;
    if (fixup == Fixup::corrupt) ++tally.corrupt;
}

Outcome<RecordHeader> decode_header(Bytes bytes) {
    if (!has_file_signature(bytes) || !fits(bytes, 0, record::kHeaderSize30)) return Fault::corrupt;
    RecordHeader h;
    h.sequence = load_le<std::uint16_t>(bytes, record::kSequence);
    h.flags = load_le<std::uint16_t>(bytes, record::kFlags);
    h.first_attribute = load_le<std::uint16_t>(bytes, record::kFirstAttribute);
    h.bytes_in_use = load_le<std::uint32_t>(bytes, record::kBytesInUse);
    h.allocated = load_le<std::uint32_t>(bytes, record::kAllocated);
    h.base_reference = load_le<std::uint64_t>(bytes, record::kBaseReference);
    // allocated may not claim more bytes than were supplied.
    if (h.allocated > bytes.size()) return Fault::corrupt;
    // The record number is read only when the update sequence array starts at or beyond
    // kHeaderSize31 and the bytes reach that far. Otherwise number keeps its default.
    if (load_le<std::uint16_t>(bytes, record::kUsaOffset) >= record::kHeaderSize31 &&
        fits(bytes, 0, record::kHeaderSize31)) {
        h.number = load_le<std::uint32_t>(bytes, record::kRecordNumber);
    }
    return h;
}

Outcome<Attribute> Attribute::decode(Bytes bytes) {
    if (!fits(bytes, 0, attribute::kCommonHeaderSize)) return Fault::corrupt;
    // A non-zero flag means non-resident, whose larger header must fit too.
    const bool resident = bytes[attribute::kNonResident] == 0;
    const std::uint64_t header =
        resident ? attribute::kResidentHeaderSize : attribute::kNonResidentHeaderSize;
    if (!fits(bytes, 0, header)) return Fault::corrupt;
    const Attribute a(bytes);
    // The sizes must nest: initialized within data, and data within allocated.
    if (a.initialized_size() > a.data_size() || a.data_size() > a.allocated_size()) {
        return Fault::corrupt;
    }
    return a;
}

Outcome<Bytes> Attribute::value() const {
    if (!resident()) return Fault::corrupt;
    const std::uint64_t length = load_le<std::uint32_t>(bytes_, attribute::kValueLength);
    const std::uint64_t offset = load_le<std::uint16_t>(bytes_, attribute::kValueOffset);
    // A value reaching past the attribute's bytes is corrupt rather than cut.
    if (!fits(bytes_, offset, length)) return Fault::corrupt;
    return bytes_.subspan(offset, length);
}

Outcome<Bytes> Attribute::run_list() const {
    if (resident()) return Fault::corrupt;
    const std::uint64_t offset = load_le<std::uint16_t>(bytes_, attribute::kRunListOffset);
    if (offset >= bytes_.size()) return Fault::corrupt;
    // The run list is everything from its offset to the attribute's end; decode_run_list stops at
    // its terminator.
    return bytes_.subspan(offset);
}

AttributeWalk::AttributeWalk(Bytes record, const RecordHeader& header)
    : area_(record.first(std::min<std::uint64_t>(header.allocated, record.size()))),
      offset_(header.first_attribute) {}

std::optional<Attribute> AttributeWalk::next() {
    // Once ended, exhausted or corrupt, the walk yields nothing more. take asks corrupt()
    // afterwards to tell a fault from a normal end.
    if (state_ != State::walking) return std::nullopt;
    if (!fits(area_, offset_, 4)) {
        state_ = State::exhausted;
        return std::nullopt;
    }
    if (load_le<std::uint32_t>(area_, offset_) == attribute::kEnd) {
        state_ = State::ended;
        return std::nullopt;
    }
    const std::uint64_t length = load_le<std::uint32_t>(area_, offset_ + attribute::kLength);
    // Requiring at least a common header's length also keeps offset_ moving forward, so a zero
    // length cannot loop.
    auto decoded = length >= attribute::kCommonHeaderSize && fits(area_, offset_, length)
                       ? Attribute::decode(area_.subspan(offset_, length))
                       : Outcome<Attribute>(Fault::corrupt);
    if (!decoded) {
        state_ = State::corrupt;
        return std::nullopt;
    }
    offset_ += length;
    return *decoded;
}

std::optional<Attribute> find_attribute(Bytes record, std::uint32_t type) {
    const auto header = decode_header(record);
    if (!header) return std::nullopt;
    AttributeWalk walk(record, *header);
    while (const auto attribute = walk.next()) {
        // Only the first unnamed attribute of the type is returned. A fault in the walk ends the
        // search with none.
        if (attribute->type() == type && !attribute->named()) return attribute;
    }
    return std::nullopt;
}

StandardInformation decode_standard_information(Bytes value) {
    namespace si = standard_information;
    return {load_le<std::uint64_t>(value, si::kCreation),
            load_le<std::uint64_t>(value, si::kModification),
            load_le<std::uint64_t>(value, si::kMftChange),
            load_le<std::uint64_t>(value, si::kAccess),
            load_le<std::uint32_t>(value, si::kFileAttributes)};
}

Outcome<FileName> decode_file_name(Bytes value) {
    if (!fits(value, 0, file_name::kName)) return Fault::corrupt;
    // The length counts UTF-16 units, so the name takes twice as many bytes.
    const std::uint64_t length = value[file_name::kNameLength];
    if (!fits(value, file_name::kName, 2 * length)) return Fault::corrupt;
    FileName f;
    f.parent = load_le<std::uint64_t>(value, file_name::kParent);
    f.creation = load_le<std::uint64_t>(value, file_name::kCreation);
    f.modification = load_le<std::uint64_t>(value, file_name::kModification);
    f.mft_change = load_le<std::uint64_t>(value, file_name::kMftChange);
    f.access = load_le<std::uint64_t>(value, file_name::kAccess);
    f.allocated_size = load_le<std::uint64_t>(value, file_name::kAllocatedSize);
    f.real_size = load_le<std::uint64_t>(value, file_name::kRealSize);
    f.flags = load_le<std::uint32_t>(value, file_name::kFlags);
    f.name_space = value[file_name::kNameSpace];
    // A name in the DOS namespace alone leaves name empty, though its times and sizes are still
    // kept.
    if (!f.dos_only()) f.name = load_utf16(value, file_name::kName, length);
    return f;
}

Outcome<std::vector<Run>> decode_run_list(Bytes pairs) {
    std::vector<Run> runs;
    std::int64_t lcn = 0;
    std::uint64_t pos = 0;
    while (true) {
        // A list that runs out before its zero terminator is corrupt.
        if (!fits(pairs, pos, 1)) return Fault::corrupt;
        const std::uint8_t header = pairs[pos];
        if (header == 0) return runs;
        // The low nibble gives the size of the cluster count, and the high nibble the size of the
        // signed offset from the previous run's start. Example: 21 18 34 56 is 24 clusters at
        // cluster 22068. A following 11 10 F0 is 16 clusters at 22068 - 16 = 22052, and a 00 byte
        // ends the list.
        const unsigned length_bytes = header & 0x0F;
        const unsigned offset_bytes = header >> 4;
        // A zero offset size, as sparse runs use, is rejected along with any size over eight
        // bytes.
        if (length_bytes == 0 || length_bytes > 8 || offset_bytes == 0 || offset_bytes > 8 ||
            !fits(pairs, pos + 1, length_bytes + offset_bytes)) {
            return Fault::corrupt;
        }
        const std::int64_t count = load_le_varint(pairs, pos + 1, length_bytes, true);
        const std::int64_t delta =
            load_le_varint(pairs, pos + 1 + length_bytes, offset_bytes, true);
        // Counts are read signed, so a set top bit makes them negative and corrupt. A zero delta,
        // or a start cluster below zero or past 64 bits, is corrupt too.
        if (count < 0 || delta == 0 || __builtin_add_overflow(lcn, delta, &lcn) || lcn < 0) {
            return Fault::corrupt;
        }
        runs.push_back({lcn, count});
        pos += 1 + length_bytes + offset_bytes;
    }
}

Outcome<std::vector<Run>> runs_of(const Attribute& attribute) {
    const auto pairs = attribute.run_list();
    if (!pairs) return pairs.fault();
    return decode_run_list(*pairs);
}

std::uint64_t cluster_total(const std::vector<Run>& runs) {
    std::uint64_t total = 0;
    for (const Run& run : runs) {
        const auto count = static_cast<std::uint64_t>(run.cluster_count);
        // Saturates at the largest value instead of wrapping, so a huge total still compares as
        // too large.
        total = count > kMaxU64 - total ? kMaxU64 : total + count;
    }
    return total;
}

bool runs_inside(const std::vector<Run>& runs, std::uint64_t cluster_count) {
    std::uint64_t total = 0;
    for (const Run& run : runs) {
        const auto first = static_cast<std::uint64_t>(run.first_cluster);
        const auto count = static_cast<std::uint64_t>(run.cluster_count);
        // Each run must lie within cluster_count, and the counts together may not exceed it.
        // Differences are compared so that nothing wraps.
        if (first > cluster_count || count > cluster_count - first) return false;
        total += count;
        if (total > cluster_count) return false;
    }
    return true;
}

std::vector<Extent> extents_of(const std::vector<Run>& runs, std::uint64_t cluster_size) {
    std::vector<Extent> extents;
    extents.reserve(runs.size());
    for (const Run& run : runs) {
        const auto first = static_cast<std::uint64_t>(run.first_cluster);
        const auto count = static_cast<std::uint64_t>(run.cluster_count);
        // Runs past what 64 bits address lie on no device: the stream ends before them.
        if (cluster_size != 0 &&
            (first > kMaxU64 / cluster_size || count > kMaxU64 / cluster_size)) {
            break;
        }
        // Runs of zero clusters add no extent.
        if (count != 0) extents.push_back({first * cluster_size, count * cluster_size});
    }
    return extents;
}

Outcome<std::vector<ListEntry>> decode_attribute_list(Bytes value) {
    std::vector<ListEntry> entries;
    std::uint64_t pos = 0;
    while (pos < value.size()) {
        const std::uint64_t length = load_le<std::uint16_t>(value, pos + list_entry::kLength);
        // Each entry must hold at least its fixed part and lie inside the value. The stored
        // length, not the fixed size, moves to the next entry.
        if (!fits(value, pos, list_entry::kSize) || length < list_entry::kSize ||
            !fits(value, pos, length)) {
            return Fault::corrupt;
        }
        ListEntry e;
        e.type = load_le<std::uint32_t>(value, pos + list_entry::kType);
        e.named = value[pos + list_entry::kNameLength] != 0;
        e.first_vcn = load_le<std::uint64_t>(value, pos + list_entry::kFirstVcn);
        e.record_reference = load_le<std::uint64_t>(value, pos + list_entry::kRecordReference);
        entries.push_back(e);
        pos += length;
    }
    return entries;
}

Outcome<std::vector<std::uint8_t>> read_non_resident(ByteReader& reader,
                                                     const std::vector<Run>& runs,
                                                     std::uint64_t cluster_size,
                                                     std::uint64_t size, std::uint64_t limit) {
    if (cluster_size == 0) return Fault::bad_argument;
    const std::uint64_t clusters = cluster_total(runs);
    // There must be enough clusters for size rounded up: 10000 bytes in 4096-byte clusters need 3.
    if (size > limit || clusters < (size + cluster_size - 1) / cluster_size) {
        return Fault::corrupt;
    }
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t filled = 0;
    for (const Run& run : runs) {
        if (filled == size) break;
        const auto first = static_cast<std::uint64_t>(run.first_cluster);
        // A run's length is capped at one cluster more than the whole size needs, so the product
        // stays near size even for a huge count. Example: size 10000 with runs of 2 and 5 clusters
        // of 4096 bytes reads 8192 bytes, then 1808.
        const std::uint64_t length =
            std::min(static_cast<std::uint64_t>(run.cluster_count), size / cluster_size + 1) *
            cluster_size;
        const std::uint64_t piece = std::min(length, size - filled);
        if (first > kMaxU64 / cluster_size) return Fault::corrupt;
        auto read = reader.read(first * cluster_size, MutableBytes(bytes).subspan(filled, piece));
        // Any failed read fails the whole value.
        if (!read) return read.fault();
        filled += piece;
    }
    return bytes;
}

Outcome<std::vector<Run>> join_extents(std::vector<DataExtent> extents) {
    // Extents may arrive in any record order. Sorting by first VCN lets the check below demand
    // that each starts where the previous ended, beginning at VCN 0.
    std::sort(extents.begin(), extents.end(),
              [](const DataExtent& a, const DataExtent& b) { return a.first_vcn < b.first_vcn; });
    std::vector<Run> runs;
    std::uint64_t next_vcn = 0;
    for (DataExtent& extent : extents) {
        // Unsigned wrap makes an empty extent (last VCN one below the first) span 0.
        const std::uint64_t span = extent.last_vcn - extent.first_vcn + 1;
        // Example: extents 0-9 and 10-14 join if their runs hold 10 and 5 clusters. A second
        // extent starting at 11 leaves a gap and is corrupt.
        if (extent.first_vcn != next_vcn || cluster_total(extent.runs) != span ||
            span > kMaxU64 - next_vcn) {
            return Fault::corrupt;
        }
        next_vcn += span;
        runs.insert(runs.end(), extent.runs.begin(), extent.runs.end());
    }
    return runs;
}

bool sequence_holds(std::uint16_t referenced, std::uint16_t actual, bool record_in_use) {
    if (referenced == actual) return true;
    // Freeing skips 0 on wrapping and leaves a record that never had a number at 0.
    const auto next = referenced == 0 ? referenced
                                      : static_cast<std::uint16_t>(referenced == 0xFFFF ? 1 : referenced + 1);
    // Example: a reference with sequence 5 still holds for a free record now at 6, but not for one
    // in use; 0xFFFF moves on to 1.
    return !record_in_use && next == actual;
}

namespace {

// An attribute whose value or run list leaves it makes its record corrupt.
bool sound(const Attribute& a) {
    // Checked on every attribute in take, so later code dereferences value() and run_list() of
    // such attributes without checking.
    return a.resident() ? a.value().ok() : a.run_list().ok();
}

// The entries of an attribute list.
Outcome<std::vector<ListEntry>> entries_of(const Attribute& list, ByteReader& reader,
                                           std::uint64_t cluster_size) {
    // list_ only holds an attribute that passed sound, so both dereferences here have a value.
    if (list.resident()) return decode_attribute_list(*list.value());
    const auto runs = decode_run_list(*list.run_list());
    if (!runs) return runs.fault();
    const auto value =
        read_non_resident(reader, *runs, cluster_size, list.data_size(), kMaxAttributeList);
    if (!value) return value.fault();
    return decode_attribute_list(*value);
}

bool gathered(const ListEntry& entry) {
    // Only file names and the unnamed data stream are fetched from extension records.
    return entry.type == kFileName || (entry.type == kData && !entry.named);
}

}  // namespace

Outcome<ListedFile*> FileGatherer::gather(Bytes record, const RecordHeader& header,
                                          std::uint64_t number) {
    // Every field is reset, so one gatherer can serve many records. The pointer returned is to
    // file_, which the next gather overwrites.
    file_.names.clear();
    file_.data.reset();
    file_.standard.reset();
    file_.index_root = false;
    list_.reset();
    extents_.clear();
    sizes_ = {};
    // The base record goes first, so list_ is known before any extension record is read.
    if (auto own = take(record, header, number, true); !own) return own.fault();
    if (list_) {
        if (auto listed = follow_list(header, number); !listed) return listed.fault();
    }
    if (auto finished = finish(); !finished) return finished.fault();
    return &file_;
}

Outcome<Done> FileGatherer::take(Bytes record, const RecordHeader& header, std::uint64_t number,
                                 bool base) {
    AttributeWalk walk(record, header);
    while (const auto a = walk.next()) {
        if (!sound(*a)) return Fault::corrupt;
        switch (a->type()) {
            case kStandardInformation:
                // Standard information and the attribute list count only in the base record.
                if (!base) break;
                if (!a->resident()) return Fault::corrupt;
                file_.standard = decode_standard_information(*a->value());
                break;
            case kAttributeList:
                if (base) list_ = *a;
                break;
            case kFileName: {
                if (!a->resident()) return Fault::corrupt;
                auto name = decode_file_name(*a->value());
                if (!name) return name.fault();
                file_.names.push_back(std::move(*name));
                break;
            }
            case kData:
                if (a->named()) break;
                if (auto taken = take_data(*a, record, header, number); !taken) return taken;
                break;
            case kIndexRoot:
                file_.index_root = true;
                break;
            default:
                break;
        }
    }
    // A walk that stopped on a bad attribute fails the file, while an ended or exhausted walk does
    // not.
    if (walk.corrupt()) return Fault::corrupt;
    return done;
}

Outcome<Done> FileGatherer::take_data(const Attribute& a, Bytes record, const RecordHeader& header,
                                      std::uint64_t number) {
    if (a.resident()) {
        // Resident data met after earlier resident data is corrupt.
        if (file_.data) return Fault::corrupt;
        const Bytes value = *a.value();
        FileData data;
        data.resident = true;
        data.value_length = value.size();
        data.holder = number;
        data.holder_sequence = header.sequence;
        // Only the value's position in its holder record is kept, with that record's number and
        // sequence, rather than the bytes.
        data.value_offset = static_cast<std::uint64_t>(value.data() - record.data());
        file_.data = std::move(data);
        return done;
    }
    auto runs = decode_run_list(*a.run_list());
    // One extent whose runs fail to decode clears runs_decoded for the file. Its extent is still
    // kept with no runs, so its VCNs and sizes count.
    sizes_.runs_decoded &= runs.ok();
    // Only the extent at VCN 0 carries the sizes of the whole stream.
    if (a.first_vcn() == 0) {
        sizes_.data_size = a.data_size();
        sizes_.initialized_size = a.initialized_size();
        sizes_.allocated_size = a.allocated_size();
    }
    extents_.push_back({a.first_vcn(), a.last_vcn(), runs ? std::move(*runs) : std::vector<Run>{}});
    return done;
}

Outcome<Done> FileGatherer::follow_list(const RecordHeader& header, std::uint64_t number) {
    const auto list = entries_of(*list_, reader_, cluster_size_);
    if (!list) return list.fault();
    // The base record is in seen from the start, so the base is never read again and each
    // extension record is read once at most.
    std::set<std::uint64_t> seen{number};
    for (const ListEntry& entry : *list) {
        // Index roots are noted from the list even in records that are not read.
        file_.index_root |= entry.type == kIndexRoot;
        const std::uint64_t extension = record_of(entry.record_reference);
        if (!gathered(entry) || !seen.insert(extension).second) continue;
        const auto bytes = source_.record(extension);
        if (!bytes) return bytes.fault();
        const auto own = decode_header(*bytes);
        if (!own) return own.fault();
        // The extension must name this base record with a sequence that holds. The list's
        // reference must also hold for the extension's own sequence.
        const bool belongs =
            record_of(own->base_reference) == number &&
            sequence_holds(sequence_of(own->base_reference), header.sequence, header.in_use()) &&
            sequence_holds(sequence_of(entry.record_reference), own->sequence, own->in_use());
        // A single extension that fails these checks fails the whole file.
        if (!belongs) return Fault::corrupt;
        if (auto taken = take(*bytes, *own, extension, false); !taken) return taken;
    }
    return done;
}

// A record's own extent is taken as it stands; extents over several records must join
// without gap or overlap.
Outcome<Done> FileGatherer::finish() {
    if (extents_.empty()) return done;
    if (file_.data) return Fault::corrupt;  // resident and non-resident at once
    // If any runs failed to decode, the sizes are still reported but runs stay empty.
    if (sizes_.runs_decoded) {
        // A lone extent from a record without a list is taken even if it starts past VCN 0.
        // Otherwise join_extents demands full cover from VCN 0.
        if (extents_.size() == 1 && !list_) {
            sizes_.runs = std::move(extents_.front().runs);
        } else {
            auto runs = join_extents(std::move(extents_));
            if (!runs) return runs.fault();
            sizes_.runs = std::move(*runs);
        }
    }
    file_.data = std::move(sizes_);
    return done;
}

Outcome<ListedFile> gather_file(Bytes record, const RecordHeader& header, std::uint64_t number,
                                RecordSource& source, ByteReader& reader,
                                std::uint64_t cluster_size) {
    FileGatherer gatherer(source, reader, cluster_size);
    const auto file = gatherer.gather(record, header, number);
    if (!file) return file.fault();
    // The file is moved out of the gatherer, which ends here.
    return std::move(**file);
}

namespace {

// The runs of record 0's own $DATA extent.
Outcome<std::vector<Run>> own_mft_runs(Bytes record0) {
    const auto data = find_attribute(record0, kData);
    if (!data || data->resident()) return Fault::corrupt;
    return runs_of(*data);
}

}  // namespace

Outcome<ListedFile> gather_mft_record(Bytes record0, std::uint64_t record_size,
                                      std::uint64_t cluster_size, ByteReader& reader) {
    const auto own = own_mft_runs(record0);
    if (!own) return own.fault();
    if (record_size == 0) return Fault::bad_argument;
    const auto header = decode_header(record0);
    if (!header) return header.fault();
    // The MFT's extension records are found through the byte extents of record 0's own runs.
    MftRecords records(reader, extents_of(*own, cluster_size), record_size);
    return gather_file(record0, *header, kMftRecord, records, reader, cluster_size);
}

Outcome<std::vector<Run>> mft_runs(Bytes record0, std::uint64_t record_size,
                                   std::uint64_t cluster_size, ByteReader& reader) {
    // Without an attribute list, record 0 holds the whole run list and no other record is read.
    if (!find_attribute(record0, kAttributeList)) return own_mft_runs(record0);
    auto file = gather_mft_record(record0, record_size, cluster_size, reader);
    if (!file) return file.fault();
    // A missing or resident MFT data stream is corrupt.
    if (!file->data || file->data->resident) return Fault::corrupt;
    return std::move(file->data->runs);
}

}  // namespace tobrin::formats::ntfs
