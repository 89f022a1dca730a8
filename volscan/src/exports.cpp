// The flat interface: argument checks, kind dispatch, and the Ex family over volume
// sets. Nothing is thrown across it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "context.h"
#include "coverage.h"
#include "detection.h"
#include "exfat_scan.h"
#include "extract.h"
#include "fat_scan.h"
#include "file_times.h"
#include "ntfs_scan.h"
#include "volscan.h"

using namespace volscan;

std::size_t VolscanContext::entry_count() const {
    // Each volume type keeps an entries vector, so the count comes from whichever alternative the
    // context holds; every index an export takes is checked against it.
    return std::visit([](const auto& fs) { return fs.entries.size(); }, fs);
}

namespace {

// Runs `body`; an exhausted heap (or any other exception) becomes the export's failure
// value instead of crossing the C boundary.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper needs an unsigned char value; a plain char above 127 would be negative.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A null context, or an index at or past the entry count, is rejected before any export touches
// entries.
bool has_entry(const VolscanContext* context, std::uint32_t index) {
    return context && index < context->entry_count();
}

bool scan(VolscanContext& context, VolscanLineCallback callback) {
    // FAT32 and FAT16 both fall to the default branch, since open_context admits no other kinds.
    switch (context.kind) {
        case FileSystem::ntfs:
            return scan_ntfs(context, callback);
        case FileSystem::exfat:
            return scan_exfat(context, callback);
        default:
            return scan_fat(context, callback);
    }
}

std::unique_ptr<VolscanContext> open_context(std::string_view drive) {
    // drive must be the letter and colon alone, e.g. "C:". It is copied into root_path and a
    // backslash added, giving "C:\" with the NUL left from the zeroed array.
    if (drive.size() != 2) return nullptr;
    auto context = std::make_unique<VolscanContext>();
    std::copy(drive.begin(), drive.end(), context->root_path.begin());
    context->root_path[2] = '\\';
    // The volume is opened as the device path "\\.\C:"; detect_kind opens a second handle of its
    // own.
    context->volume = tobrin::platform::DeviceHandle::open("\\\\.\\" + std::string(drive));
    if (!context->volume) return nullptr;
    const FileSystem kind = detect_kind(context->root());
    // A failed open, an unknown kind or a failed kind initialisation returns null, and the
    // unique_ptr frees the partial context.
    if (kind == FileSystem::none) return nullptr;
    context->kind = kind;
    if (kind == FileSystem::ntfs) {
        auto ntfs = init_ntfs(*context->volume);
        if (!ntfs) return nullptr;
        context->fs = std::move(*ntfs);
    } else if (kind == FileSystem::exfat) {
        auto exfat = init_exfat(*context->volume);
        if (!exfat) return nullptr;
        context->fs = std::move(*exfat);
    } else {
        auto fat = init_fat(*context->volume, kind);
        if (!fat) return nullptr;
        context->fs = std::move(*fat);
    }
    return context;
}

}  // namespace

extern "C" {

VolscanContext* TOBRIN_CALL InitVolumeInfo(const char* drive) {
    if (!drive) return nullptr;
    // Ownership passes to the caller through release; ReleaseVolumeInfo deletes it.
    return guarded<VolscanContext*>(nullptr, [&] { return open_context(drive).release(); });
}

int32_t TOBRIN_CALL ReleaseVolumeInfo(VolscanContext* context) {
    delete context;
    return 1;
}

// A context is scanned once; a second scan would append its entries again.
int32_t TOBRIN_CALL ScanVolume(VolscanContext* context, VolscanLineCallback callback) {
    // scanned is set before the scan, so a scan that fails or throws still counts as done.
    if (!context || context->scanned) return 0;
    return guarded<int32_t>(0, [&] {
        context->scanned = true;
        return scan(*context, callback) ? 1 : 0;
    });
}

int32_t TOBRIN_CALL RecoverFile(VolscanContext* context, uint32_t index, const char* target,
                                VolscanClusterCallback callback) {
    return RecoverFileWithGaps(context, index, target, callback, nullptr);
}

void* TOBRIN_CALL GetFileClusters(VolscanContext* context, uint32_t index, int32_t max_clusters,
                                  int32_t whole_file, uint64_t* byte_count) {
    return GetFileClustersWithGaps(context, index, max_clusters, whole_file, byte_count, nullptr);
}

int32_t TOBRIN_CALL RecoverFileWithGaps(VolscanContext* context, uint32_t index,
                                        const char* target, VolscanClusterCallback callback,
                                        uint64_t* unreadable_bytes) {
    // The gap count is zeroed first so it reads 0 on every failure, including a bad index or null
    // target.
    if (unreadable_bytes) *unreadable_bytes = 0;
    if (!has_entry(context, index) || !target) return 0;
    return guarded<int32_t>(0, [&] {
        const auto copied = recover_file(*context, index, target, callback);
        if (!copied) return 0;
        if (unreadable_bytes) *unreadable_bytes = copied->unreadable_bytes;
        return 1;
    });
}

void* TOBRIN_CALL GetFileClustersWithGaps(VolscanContext* context, uint32_t index,
                                          int32_t max_clusters, int32_t whole_file,
                                          uint64_t* byte_count, uint64_t* unreadable_bytes) {
    if (unreadable_bytes) *unreadable_bytes = 0;
    // A null byte_count or a max_clusters of 0 returns null without reading.
    if (!has_entry(context, index) || max_clusters == 0 || !byte_count) return nullptr;
    return guarded<void*>(nullptr, [&]() -> void* {
        // For NTFS the byte count is zeroed first, so a failed read leaves 0 there; for other
        // kinds a failure leaves the caller's value.
        if (context->kind == FileSystem::ntfs) *byte_count = 0;
        auto data = read_clusters(*context, index, max_clusters, whole_file != 0);
        if (!data) return nullptr;
        *byte_count = data->bytes;
        if (unreadable_bytes) *unreadable_bytes = data->unreadable_bytes;
        // The block's ownership passes to the caller, who frees it with ReleaseFileBuffer.
        return data->block.release();
    });
}

int32_t TOBRIN_CALL ReleaseFileBuffer(void* buffer) {
    tobrin::platform::heap_free(buffer);
    return 1;
}

int32_t TOBRIN_CALL QueryFileCoverageRate(VolscanContext* context, uint32_t index) {
    // A bad index, an unreadable volume bitmap and a thrown exception all give kRateUnknown, so
    // the caller cannot tell them apart.
    if (!has_entry(context, index)) return kRateUnknown;
    return guarded<int32_t>(kRateUnknown, [&] { return coverage_rate(*context, index); });
}

int32_t TOBRIN_CALL GetVolumeScanPassedOver(VolscanContext* context, uint64_t* corrupt,
                                            uint64_t* torn, uint64_t* unreadable) {
    if (!context || !corrupt || !torn || !unreadable) return 0;
    *corrupt = context->passed_over.corrupt;
    *torn = context->passed_over.torn;
    *unreadable = context->passed_over.unreadable;
    return 1;
}

int32_t TOBRIN_CALL GetFileTimes(VolscanContext* context, uint32_t index, uint32_t level,
                                 uint64_t* modification, uint64_t* access) {
    if (!has_entry(context, index) || !modification || !access) return 0;
    return guarded<int32_t>(0, [&] {
        // Level 0 asks for the file itself, and each step above it for one more enclosing folder.
        const auto times = recorded_times(*context, index, level);
        if (!times) return 0;
        *modification = times->modification;
        *access = times->access;
        return 1;
    });
}

VolscanSet* TOBRIN_CALL InitVolumeInfoEx(const char* drives) {
    if (!drives) return nullptr;
    return guarded<VolscanSet*>(nullptr, [&] {
        auto set = std::make_unique<VolscanSet>();
        std::string_view rest = drives;
        // The list is split at each '|': "c:|D:|E" gives "c:", "D:" and "E". The first two are
        // upper-cased and opened, and "E", not two characters, is skipped. Drives that fail to
        // open are left out without error.
        for (;;) {
            const std::size_t bar = rest.find('|');
            const std::string_view token = rest.substr(0, bar);
            if (token.size() == 2) {
                if (VolscanContext* context = InitVolumeInfo(upper(token).c_str())) {
                    // emplace_back hands the raw pointer to a unique_ptr, so the set owns each
                    // context and ReleaseVolumeInfoEx frees them all.
                    set->volumes.emplace_back(context);
                }
            }
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        return set.release();
    });
}

int32_t TOBRIN_CALL ReleaseVolumeInfoEx(VolscanSet* set) {
    delete set;
    return 1;
}

int32_t TOBRIN_CALL ScanVolumeEx(VolscanSet* set, VolscanLineCallback callback, uint32_t flags,
                                 const char* filter) {
    constexpr uint32_t kScanAll = 1, kFilterRequired = 2;
    // Bit 1 of flags scans every volume; bit 2 requires a filter.
    if (!set || !callback || ((flags & kFilterRequired) && !filter)) return 0;
    if (flags & kScanAll) {
        // Each volume's own result is ignored and the call returns 1; ScanVolume skips a volume
        // already scanned.
        for (auto& context : set->volumes) ScanVolume(context.get(), callback);
        return 1;
    }
    if (!filter) return 0;
    return guarded<int32_t>(0, [&] {
        const std::string wanted = upper(filter);
        for (auto& context : set->volumes) {
            const std::string_view drive(context->root_path.data(), 2);
            // The filter matches by substring: "C:D:" upper-cased selects both C: and D:, and a
            // filter shorter than two characters selects none.
            if (wanted.size() >= 2 && wanted.find(drive) != std::string::npos) {
                ScanVolume(context.get(), callback);
            }
        }
        return 1;
    });
}

VolscanContext* TOBRIN_CALL FindTargetVolume(VolscanSet* set, const char* drive) {
    // Only the first two characters of drive are compared, case-insensitively, so "d:\x" finds D:.
    if (!set || !drive || std::strlen(drive) < 2) return nullptr;
    const std::string wanted = upper(std::string_view(drive, 2));
    for (auto& context : set->volumes) {
        if (upper(std::string_view(context->root_path.data(), 2)) == wanted) return context.get();
    }
    return nullptr;
}

int32_t TOBRIN_CALL RecoverFileEx(VolscanSet* set, const char* drive, uint32_t index,
                                  const char* target, VolscanClusterCallback callback) {
    if (!set || !drive || !target) return 0;
    VolscanContext* context = FindTargetVolume(set, drive);
    return context ? RecoverFile(context, index, target, callback) : 0;
}

void* TOBRIN_CALL GetFileClustersEx(VolscanSet* set, const char* drive, uint32_t index,
                                    int32_t max_clusters, int32_t whole_file,
                                    uint64_t* byte_count) {
    if (!set || !drive || !byte_count || (max_clusters == 0 && whole_file == 0)) return nullptr;
    VolscanContext* context = FindTargetVolume(set, drive);
    return context ? GetFileClusters(context, index, max_clusters, whole_file, byte_count)
                   : nullptr;
}

}  // extern "C"
