// NTFS on-disk structures: boot sector, MFT record header, update-sequence fixup,
// attribute walk, $STANDARD_INFORMATION, $FILE_NAME, run lists and attribute lists.
// Everything decodes bytes it is handed; the one walk that needs more bytes (a
// non-resident value) asks a ByteReader for them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/formats/reader.h"

namespace tobrin::formats::ntfs {

// ---- Boot sector -------------------------------------------------------------------
namespace boot {
inline constexpr std::uint64_t kOemId = 3;               // 8 bytes, "NTFS    "
inline constexpr std::uint64_t kBytesPerSector = 11;     // u16
inline constexpr std::uint64_t kSectorsPerCluster = 13;  // u8
inline constexpr std::uint64_t kTotalSectors = 40;       // u64
inline constexpr std::uint64_t kMftCluster = 48;         // u64
inline constexpr std::uint64_t kMirrorCluster = 56;      // u64
inline constexpr std::uint64_t kRecordSizeCode = 64;     // s8: clusters, or 2^-n bytes
inline constexpr std::uint64_t kIndexSizeCode = 68;      // s8
inline constexpr std::uint64_t kSize = 512;
static_assert(kIndexSizeCode < kSize);
}  // namespace boot

// The fields as they stand, for the evidence a damaged sector still gives; corrupt
// only when the sector is shorter than 512 bytes. Everything that trusts a volume's
// geometry takes it from decode_geometry instead.
struct BootSector {
    bool ntfs_oem_id = false;
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint64_t total_sectors = 0;
    std::uint64_t mft_cluster = 0;
    std::uint64_t mirror_cluster = 0;
    std::int8_t record_size_code = 0;
    std::int8_t index_size_code = 0;
    bool fat_fields_zero = false;  // bytes 14-20, 22-23 and 32-35, which NTFS leaves 0
};
Outcome<BootSector> decode_boot_sector(Bytes sector);
// A size coded in byte 64 or 68: a positive cluster count, or -n for 2^n bytes (n 9..31).
bool valid_size_code(std::int8_t code);
std::optional<std::uint64_t> size_from_code(std::int8_t code, std::uint64_t cluster_size);

// Records are read only from 512 bytes (the stride fixups protect) to 1 MiB: a larger
// size code is taken as corrupt.
bool readable_record_size(std::uint64_t size);

// A volume's geometry, judged once from its boot sector. Sizes are in bytes, cluster
// numbers volume-relative.
struct Geometry {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint64_t total_sectors = 0;
    std::uint64_t mft_cluster = 0;
    std::uint64_t mirror_cluster = 0;
    std::uint64_t record_size = 0;  // as coded, which readable_record_size may refuse

    std::uint32_t bytes_per_cluster() const { return bytes_per_sector * sectors_per_cluster; }
    // The clusters the file system counts; no data lies beyond them.
    std::uint64_t cluster_count() const { return total_sectors / sectors_per_cluster; }
    std::uint64_t mft_offset() const { return mft_cluster * bytes_per_cluster(); }
};
// Corrupt unless the sector holds the "NTFS    " id, a power-of-two sector size from
// 256 to 8192 bytes, a cluster factor, zeros where FAT keeps its fields and valid
// size codes, and a volume of `volume_bytes` holds its sectors, its MFT and the MFT's
// mirror.
Outcome<Geometry> decode_geometry(Bytes sector, std::uint64_t volume_bytes);

// ---- File record -------------------------------------------------------------------
namespace record {
inline constexpr std::uint64_t kSignature = 0;        // "FILE"
inline constexpr std::uint64_t kUsaOffset = 4;        // u16
inline constexpr std::uint64_t kUsaCount = 6;         // u16
inline constexpr std::uint64_t kSequence = 16;        // u16
inline constexpr std::uint64_t kFirstAttribute = 20;  // u16
inline constexpr std::uint64_t kFlags = 22;           // u16
inline constexpr std::uint64_t kBytesInUse = 24;      // u32
inline constexpr std::uint64_t kAllocated = 28;       // u32
inline constexpr std::uint64_t kBaseReference = 32;   // u64
inline constexpr std::uint64_t kRecordNumber = 44;    // u32, NTFS 3.1 headers only
// An NTFS 3.0 header ends at 42, where its update-sequence array begins; a 3.1 header
// carries the record number at 44 and its array from 48 on.
inline constexpr std::uint64_t kHeaderSize30 = 42;
inline constexpr std::uint64_t kHeaderSize31 = 48;
static_assert(kRecordNumber + 4 == kHeaderSize31);
static_assert(kBaseReference + 8 < kHeaderSize30);
inline constexpr std::uint16_t kInUse = 0x1;
inline constexpr std::uint16_t kDirectory = 0x2;
// Fixups protect the last word of every 512-byte stride, whatever the sector size.
inline constexpr std::uint64_t kStride = 512;
}  // namespace record

inline constexpr std::uint64_t kMftRecord = 0;
inline constexpr std::uint64_t kRootFolder = 5;

// The 48-bit record number and the 16-bit sequence number of a file reference.
constexpr std::uint64_t record_of(std::uint64_t reference) {
    return reference & 0xFFFFFFFFFFFFull;
}
constexpr std::uint16_t sequence_of(std::uint64_t reference) {
    return static_cast<std::uint16_t>(reference >> 48);
}

bool has_file_signature(Bytes record);

enum class Fixup {
    applied,  // every stride carried the check word; the saved words are back
    torn,     // a stride lacks the check word: its sectors were written apart
    corrupt,  // the array itself is malformed or does not match the record size
};
// Checks every stride before restoring any; anything but `applied` leaves the record
// untouched. A record without the "FILE" signature is corrupt; the array must hold one
// word per 512-byte stride plus the check word.
[[nodiscard]] Fixup apply_fixup(MutableBytes record);
// Counts a fixup that failed as what the scan passed over.
void pass_over(PassedOver& tally, Fixup fixup);

struct RecordHeader {
    std::uint16_t sequence = 0;
    std::uint16_t flags = 0;
    std::uint32_t first_attribute = 0;
    std::uint32_t allocated = 0;
    std::uint32_t bytes_in_use = 0;
    std::uint64_t base_reference = 0;
    // Absent in NTFS 3.0 headers: the record's position in the MFT tells it then.
    std::optional<std::uint32_t> number;

    bool in_use() const { return flags & record::kInUse; }
    bool is_directory() const { return flags & record::kDirectory; }
    bool is_extension() const { return base_reference != 0; }
};
// Corrupt without the "FILE" signature, when the header does not fit, or when the
// allocated size exceeds the record.
Outcome<RecordHeader> decode_header(Bytes record);

// ---- Attributes --------------------------------------------------------------------
namespace attribute {
inline constexpr std::uint64_t kType = 0;            // u32
inline constexpr std::uint64_t kLength = 4;          // u32
inline constexpr std::uint64_t kNonResident = 8;     // u8
inline constexpr std::uint64_t kNameLength = 9;      // u8, UTF-16 units
inline constexpr std::uint64_t kNameOffset = 10;     // u16
inline constexpr std::uint64_t kAttributeFlags = 12; // u16
inline constexpr std::uint64_t kCommonHeaderSize = 16;
// Resident form.
inline constexpr std::uint64_t kValueLength = 16;  // u32
inline constexpr std::uint64_t kValueOffset = 20;  // u16
inline constexpr std::uint64_t kResidentHeaderSize = 24;
// Non-resident form.
inline constexpr std::uint64_t kFirstVcn = 16;         // u64
inline constexpr std::uint64_t kLastVcn = 24;          // u64
inline constexpr std::uint64_t kRunListOffset = 32;    // u16
inline constexpr std::uint64_t kAllocatedSize = 40;    // u64
inline constexpr std::uint64_t kDataSize = 48;         // u64
inline constexpr std::uint64_t kInitializedSize = 56;  // u64
inline constexpr std::uint64_t kNonResidentHeaderSize = 64;
static_assert(kValueOffset + 2 <= kResidentHeaderSize);
static_assert(kInitializedSize + 8 == kNonResidentHeaderSize);
inline constexpr std::uint32_t kEnd = 0xFFFFFFFF;
}  // namespace attribute

enum AttributeType : std::uint32_t {
    kStandardInformation = 0x10,
    kAttributeList = 0x20,
    kFileName = 0x30,
    kVolumeName = 0x60,
    kData = 0x80,
    kIndexRoot = 0x90,
    kBitmap = 0xB0,
};

// One attribute, its header checked against its own length: the common header always
// fits, and so does the resident or non-resident header its form needs. A non-resident
// one also keeps initialized size <= data size <= allocated size, as Linux's ntfs3
// demands before it trusts any of them.
class Attribute {
  public:
    static Outcome<Attribute> decode(Bytes bytes);

    std::uint32_t type() const { return load_le<std::uint32_t>(bytes_, attribute::kType); }
    bool resident() const { return bytes_[attribute::kNonResident] == 0; }
    bool named() const { return bytes_[attribute::kNameLength] != 0; }
    Bytes bytes() const { return bytes_; }
    // The resident value; corrupt when it is non-resident or its value leaves the attribute.
    Outcome<Bytes> value() const;
    // Non-resident fields; 0 for a resident attribute.
    std::uint64_t first_vcn() const { return field(attribute::kFirstVcn); }
    std::uint64_t last_vcn() const { return field(attribute::kLastVcn); }
    std::uint64_t allocated_size() const { return field(attribute::kAllocatedSize); }
    std::uint64_t data_size() const { return field(attribute::kDataSize); }
    std::uint64_t initialized_size() const { return field(attribute::kInitializedSize); }
    // The mapping pairs up to the attribute's end; corrupt when resident or outside.
    Outcome<Bytes> run_list() const;

  private:
    explicit Attribute(Bytes bytes) : bytes_(bytes) {}
    std::uint64_t field(std::uint64_t offset) const {
        return resident() ? 0 : load_le<std::uint64_t>(bytes_, offset);
    }
    Bytes bytes_;
};

// The attributes of a record from its first-attribute offset, bounded by its allocated
// size. The walk ends at the end marker (`ended()`), at the first attribute that does
// not fit (`corrupt()`), or where no room for another type field is left (neither);
// each step advances by at least 16 bytes.
class AttributeWalk {
  public:
    AttributeWalk(Bytes record, const RecordHeader& header);
    std::optional<Attribute> next();
    bool ended() const { return state_ == State::ended; }
    bool corrupt() const { return state_ == State::corrupt; }

  private:
    enum class State { walking, ended, exhausted, corrupt };
    Bytes area_;
    std::uint64_t offset_;
    State state_ = State::walking;
};

// The first unnamed attribute of `type` in a fixed-up record; none when the header is
// corrupt, the record has none, or its walk breaks off before one.
std::optional<Attribute> find_attribute(Bytes record, std::uint32_t type);

// ---- $STANDARD_INFORMATION ---------------------------------------------------------
namespace standard_information {
inline constexpr std::uint64_t kCreation = 0;         // u64 FILETIME
inline constexpr std::uint64_t kModification = 8;     // u64
inline constexpr std::uint64_t kMftChange = 16;       // u64
inline constexpr std::uint64_t kAccess = 24;          // u64
inline constexpr std::uint64_t kFileAttributes = 32;  // u32
inline constexpr std::uint64_t kSize30 = 48;          // NTFS 1.2/3.0 value
static_assert(kFileAttributes + 4 <= kSize30);
}  // namespace standard_information

namespace file_attribute {
inline constexpr std::uint32_t kHidden = 0x2;
inline constexpr std::uint32_t kSystem = 0x4;
inline constexpr std::uint32_t kSparse = 0x200;
inline constexpr std::uint32_t kReparsePoint = 0x400;
inline constexpr std::uint32_t kCompressed = 0x800;
inline constexpr std::uint32_t kOffline = 0x1000;
inline constexpr std::uint32_t kNotContentIndexed = 0x2000;
// Data these bits describe is no plain run list the engines could copy. "Not content
// indexed" is not among them: it only asks the search indexer to pass the file over.
inline constexpr std::uint32_t kUnreadableData = kSparse | kReparsePoint | kCompressed | kOffline;
inline constexpr std::uint32_t kDirectory = 0x10000000;  // in $FILE_NAME flags
}  // namespace file_attribute

struct StandardInformation {
    std::uint64_t creation = 0, modification = 0, mft_change = 0, access = 0;  // FILETIME
    std::uint32_t file_attributes = 0;
    bool unreadable_data() const { return file_attributes & file_attribute::kUnreadableData; }
};
// Fields past the end of a short value read as 0.
StandardInformation decode_standard_information(Bytes value);

// ---- $FILE_NAME --------------------------------------------------------------------
namespace file_name {
inline constexpr std::uint64_t kParent = 0;          // u64 file reference
inline constexpr std::uint64_t kCreation = 8;        // u64
inline constexpr std::uint64_t kModification = 16;   // u64
inline constexpr std::uint64_t kMftChange = 24;      // u64
inline constexpr std::uint64_t kAccess = 32;         // u64
inline constexpr std::uint64_t kAllocatedSize = 40;  // u64
inline constexpr std::uint64_t kRealSize = 48;       // u64
inline constexpr std::uint64_t kFlags = 56;          // u32
inline constexpr std::uint64_t kNameLength = 64;     // u8, UTF-16 units
inline constexpr std::uint64_t kNameSpace = 65;      // u8
inline constexpr std::uint64_t kName = 66;           // UTF-16
static_assert(kNameSpace + 1 == kName);
inline constexpr std::uint8_t kDosNameSpace = 2;
}  // namespace file_name

struct FileName {
    std::uint64_t parent = 0;  // file reference
    std::uint64_t creation = 0, modification = 0, mft_change = 0, access = 0;
    std::uint64_t allocated_size = 0;
    std::uint64_t real_size = 0;
    std::uint32_t flags = 0;
    std::uint8_t name_space = 0;
    std::u16string name;  // empty for a DOS-only alias: every caller shows the long name

    bool dos_only() const { return name_space == file_name::kDosNameSpace; }
};
// Corrupt when the fixed part or the name does not fit the value.
Outcome<FileName> decode_file_name(Bytes value);

// ---- Run lists ---------------------------------------------------------------------
struct Run {
    std::int64_t first_cluster = 0;  // absolute
    std::int64_t cluster_count = 0;
};

// Decodes mapping pairs up to their terminating 0 header. Corrupt on a pair that runs
// past the buffer, a field wider than 8 bytes, a negative length, a zero offset (a
// sparse run, whose data no plain copy can read), or a cluster number that leaves the
// signed 64-bit range or goes below 0.
Outcome<std::vector<Run>> decode_run_list(Bytes pairs);

// The decoded run list of a non-resident attribute; corrupt for a resident one.
Outcome<std::vector<Run>> runs_of(const Attribute& attribute);

// Saturating sum of the runs' cluster counts.
std::uint64_t cluster_total(const std::vector<Run>& runs);

// A file's runs hold no cluster twice, so together they fit the volume's clusters; this
// bounds every later walk over them by the volume size. Each run must lie inside too.
bool runs_inside(const std::vector<Run>& runs, std::uint64_t cluster_count);

// The device bytes of runs, in their order; empty runs are left out.
std::vector<Extent> extents_of(const std::vector<Run>& runs, std::uint64_t cluster_size);

// A value laid over extents (the MFT, a bitmap) as one logical byte stream, so that a
// record split across two of them is read from both. The reading itself is the
// caller's: `read_device(device_offset, piece)` fills each piece.
class RunStream {
  public:
    explicit RunStream(const std::vector<Extent>& extents) {
        for (const Extent& e : extents) {
            if (e.length == 0) continue;
            extents_.push_back({size_, e.offset, e.length});
            size_ += e.length;
        }
    }
    RunStream(const std::vector<Run>& runs, std::uint64_t cluster_size)
        : RunStream(extents_of(runs, cluster_size)) {}

    std::uint64_t size() const { return size_; }

    // Fills `out` from logical `offset`; false when the range leaves the stream or a
    // device read fails.
    template <typename ReadDevice>
    bool read(std::uint64_t offset, MutableBytes out, ReadDevice&& read_device) const {
        auto extent = find(offset);
        if (extent == extents_.end()) return false;
        while (!out.empty()) {
            if (extent == extents_.end()) return false;
            const std::uint64_t within = offset - extent->logical;
            const std::uint64_t piece = std::min<std::uint64_t>(out.size(), extent->length - within);
            if (!read_device(extent->physical + within, out.first(piece))) return false;
            out = out.subspan(piece);
            offset += piece;
            ++extent;
        }
        return true;
    }

    // The device offset of `length` bytes from logical `offset`, when they lie in one
    // extent.
    std::optional<std::uint64_t> device_offset(std::uint64_t offset, std::uint64_t length) const {
        const auto extent = find(offset);
        if (extent == extents_.end() || length > extent->length - (offset - extent->logical)) {
            return std::nullopt;
        }
        return extent->physical + (offset - extent->logical);
    }

  private:
    struct Piece {
        std::uint64_t logical, physical, length;
    };
    // The extent holding logical `offset`; end() when none does.
    std::vector<Piece>::const_iterator find(std::uint64_t offset) const {
        auto piece =
            std::upper_bound(extents_.begin(), extents_.end(), offset,
                             [](std::uint64_t at, const Piece& e) { return at < e.logical; });
        if (piece == extents_.begin()) return extents_.end();
        --piece;
        return offset - piece->logical < piece->length ? piece : extents_.end();
    }
    std::vector<Piece> extents_;
    std::uint64_t size_ = 0;
};

// ---- Attribute list ----------------------------------------------------------------
namespace list_entry {
inline constexpr std::uint64_t kType = 0;            // u32
inline constexpr std::uint64_t kLength = 4;          // u16
inline constexpr std::uint64_t kNameLength = 6;      // u8
inline constexpr std::uint64_t kNameOffset = 7;      // u8
inline constexpr std::uint64_t kFirstVcn = 8;        // u64
inline constexpr std::uint64_t kRecordReference = 16;  // u64: the record holding it
inline constexpr std::uint64_t kAttributeId = 24;    // u16
inline constexpr std::uint64_t kSize = 26;
static_assert(kAttributeId + 2 == kSize);
}  // namespace list_entry

struct ListEntry {
    std::uint32_t type = 0;
    bool named = false;
    std::uint64_t first_vcn = 0;
    std::uint64_t record_reference = 0;
};
// Every entry of an attribute list's value; corrupt when an entry is shorter than its
// fixed part or runs past the value.
Outcome<std::vector<ListEntry>> decode_attribute_list(Bytes value);

// The bytes of a non-resident value (an attribute list, say) of `size` bytes along
// `runs`, read through `reader`; corrupt when the runs hold fewer than `size` bytes or
// `size` exceeds `limit`.
Outcome<std::vector<std::uint8_t>> read_non_resident(ByteReader& reader,
                                                     const std::vector<Run>& runs,
                                                     std::uint64_t cluster_size,
                                                     std::uint64_t size, std::uint64_t limit);

// ---- Data split over several records -----------------------------------------------
// One $DATA attribute instance: its VCN range and its decoded runs.
struct DataExtent {
    std::uint64_t first_vcn = 0;
    std::uint64_t last_vcn = 0;
    std::vector<Run> runs;
};
// Joins the extents of one non-resident $DATA into a single run list in VCN order.
// Every extent's runs must cover exactly its VCN range, and the extents must follow
// one another from VCN 0 without gap or overlap; otherwise corrupt.
Outcome<std::vector<Run>> join_extents(std::vector<DataExtent> extents);

// ---- Files whose attributes spread over several records ---------------------------
// Reads MFT records by number for the attribute-list walk, fixed up.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    virtual Outcome<std::vector<std::uint8_t>> record(std::uint64_t number) = 0;
};

// Whether a reference's sequence number still names the record that now carries
// `actual`: the same, or one lower once the record was freed (freeing bumps it, and a
// deleted file's records are freed together but keep their contents).
bool sequence_holds(std::uint16_t referenced, std::uint16_t actual, bool record_in_use);

// The unnamed $DATA of a file, from one record or joined over several.
struct FileData {
    bool resident = false;
    // Resident: the record that holds the value, its sequence number and where the value
    // lies in it; the bytes stay there.
    std::uint64_t holder = 0;
    std::uint16_t holder_sequence = 0;
    std::uint64_t value_offset = 0, value_length = 0;
    std::vector<Run> runs;            // non-resident, in VCN order
    bool runs_decoded = true;         // false: a run list that does not decode, no runs
    std::uint64_t data_size = 0, initialized_size = 0, allocated_size = 0;
};

// What a base record and the extension records its attribute list names hold of the
// file: its names (base record first, then in list order), its unnamed $DATA, its
// $STANDARD_INFORMATION and whether it has an index root (a folder's, wherever it lies).
struct ListedFile {
    std::vector<FileName> names;
    std::optional<FileData> data;
    std::optional<StandardInformation> standard;
    bool index_root = false;
};

// Attribute lists larger than this are taken as corrupt.
inline constexpr std::uint64_t kMaxAttributeList = 1 << 20;

// What base record `number` (`record`, fixed up, with its decoded `header`) holds of
// its file, and with an attribute list what the extension records it names hold: a
// non-resident list is read through the reader, every extension record comes from the
// record source and must point back to this base record with matching sequence
// numbers, and the extents of the unnamed $DATA must join without gap or overlap.
// Corrupt when a record's attribute walk breaks or an attribute's value or run list
// leaves it; a run list that does not decode only leaves the data without runs.
// One gatherer serves a whole MFT walk, its buffers kept from file to file.
class FileGatherer {
  public:
    FileGatherer(RecordSource& source, ByteReader& reader, std::uint64_t cluster_size)
        : source_(source), reader_(reader), cluster_size_(cluster_size) {}

    // The file stays until the next call; the caller may move from it.
    Outcome<ListedFile*> gather(Bytes record, const RecordHeader& header, std::uint64_t number);

  private:
    Outcome<Done> take(Bytes record, const RecordHeader& header, std::uint64_t number, bool base);
    Outcome<Done> take_data(const Attribute& a, Bytes record, const RecordHeader& header,
                            std::uint64_t number);
    Outcome<Done> follow_list(const RecordHeader& header, std::uint64_t number);
    Outcome<Done> finish();

    RecordSource& source_;
    ByteReader& reader_;
    std::uint64_t cluster_size_;
    ListedFile file_;
    std::optional<Attribute> list_;
    std::vector<DataExtent> extents_;
    FileData sizes_;
};

// The same for one file.
Outcome<ListedFile> gather_file(Bytes record, const RecordHeader& header, std::uint64_t number,
                                RecordSource& source, ByteReader& reader,
                                std::uint64_t cluster_size);

// Record 0 (fixed up) gathered over its attribute list, the extension records read
// along the part record 0 maps itself (where they lie): ntfs-3g moves even `$MFT`'s
// name and later runs out there.
Outcome<ListedFile> gather_mft_record(Bytes record0, std::uint64_t record_size,
                                      std::uint64_t cluster_size, ByteReader& reader);

// The MFT's own runs from record 0 (fixed up): its unnamed $DATA, or, behind an
// attribute list, every extent joined.
Outcome<std::vector<Run>> mft_runs(Bytes record0, std::uint64_t record_size,
                                   std::uint64_t cluster_size, ByteReader& reader);

}  // namespace tobrin::formats::ntfs
