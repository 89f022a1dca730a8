// The flat interface. Nothing is thrown across it: every failure is 0 or null.
#include <memory>

#include "fat32_rawscan.h"
#include "instance_manager.h"
#include "ntfs_rawscan.h"
#include "partition_table.h"
#include "rawscan.h"
#include "tobrin/platform/files.h"

namespace rawscan {
namespace {

// State behind the plain family's void* context. One FAT32 engine and one NTFS engine serve every
// partition of the enumerated table, so preparing another partition of the same kind resets that
// engine and drops the earlier partition's scan.
struct RawContext {
    fat32::CRawscan fat32;
    ntfs::CRawscan ntfs;
    std::vector<PartitionRecord> table;

    // An index at or past the table's end gives null rather than throwing.
    PartitionRecord* record(std::uint32_t index) {
        return index < table.size() ? &table[index] : nullptr;
    }
    // The engine is chosen by the partition type's kind; any other kind has no engine, and every
    // call naming such a partition returns 0 or null.
    CRecoveryEngine* engine_for(const PartitionRecord& r) {
        const FileSystem kind = engine_kind(r.type);
        if (kind == FileSystem::ntfs) return &ntfs;
        if (kind == FileSystem::fat32) return &fat32;
        return nullptr;
    }
    CRecoveryEngine* engine(std::uint32_t index) {
        PartitionRecord* r = record(index);
        return r ? engine_for(*r) : nullptr;
    }
};

// Enumerates once and gives the listing to the callback only when enumeration succeeded; a null
// callback is allowed here, as InitRawRecoveryEx may pass one.
std::optional<PartitionTable> enumerate_and_report(RawPartitionListCallback callback) {
    auto table = enumerate_partitions();
    if (table && callback) callback(partition_list_text(*table).c_str());
    return table;
}

// Runs body and turns any exception into a value-initialised result, 0 for int and null for
// pointers, so no exception crosses the C boundary.
template <class F>
auto guarded(F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return {};
    }
}

}  // namespace
}  // namespace rawscan

using rawscan::CInstanceManager;
using rawscan::RawContext;

extern "C" {

void* TOBRIN_CALL InitRawRecovery(RawPartitionListCallback callback) {
    // Unlike InitRawRecoveryEx, a null callback is refused.
    if (!callback) return nullptr;
    return rawscan::guarded([&]() -> void* {
        auto context = std::make_unique<RawContext>();
        // A failed enumeration still yields a context, but with an empty table, so every later
        // index lookup finds nothing.
        if (auto table = rawscan::enumerate_and_report(callback)) {
            context->table = std::move(table->records);
        }
        // The caller owns the context from here and gives it back through ReleaseRawRecovery.
        return context.release();
    });
}

int TOBRIN_CALL ReleaseRawRecovery(void* context) {
    if (!context) return 0;
    delete static_cast<RawContext*>(context);
    return 1;
}

int TOBRIN_CALL PrepareRawRecovery(void* context, uint32_t partition_index) {
    if (!context) return 0;
    return rawscan::guarded([&]() -> int {
        auto* ctx = static_cast<RawContext*>(context);
        rawscan::PartitionRecord* r = ctx->record(partition_index);
        rawscan::CRecoveryEngine* engine = r ? ctx->engine_for(*r) : nullptr;
        if (!engine) return 0;
        // Reset before Prepare drops whatever the shared engine held for another partition;
        // Prepare takes the record's start and length by pointer.
        engine->Reset();
        return engine->Prepare(r->disk_index, r->root, &r->start, &r->length);
    });
}

int TOBRIN_CALL ScanRawPartition(void* context, uint32_t partition_index,
                                 RawFileReportCallback callback) {
    if (!context) return 0;
    return rawscan::guarded([&]() -> int {
        // The index only picks the engine by kind; the engine scans whichever partition it was
        // last prepared for.
        auto* engine = static_cast<RawContext*>(context)->engine(partition_index);
        return engine ? engine->Scan(callback) : 0;
    });
}

int TOBRIN_CALL RecoverRawFile(void* context, uint32_t partition_index, uint32_t file_index,
                               const char* target_path, RawProgressCallback progress) {
    return RecoverRawFileWithGaps(context, partition_index, file_index, target_path, progress,
                                  nullptr);
}

void* TOBRIN_CALL GetRawFileCluster(void* context, uint32_t partition_index, uint32_t file_index,
                                    uint32_t cluster_count, int whole_file, uint64_t* size_out) {
    return GetRawFileClusterWithGaps(context, partition_index, file_index, cluster_count,
                                     whole_file, size_out, nullptr);
}

int TOBRIN_CALL RecoverRawFileWithGaps(void* context, uint32_t partition_index,
                                       uint32_t file_index, const char* target_path,
                                       RawProgressCallback progress, uint64_t* unreadable_bytes) {
    // Zeroed before any check, so every path that fails leaves the caller holding 0.
    if (unreadable_bytes) *unreadable_bytes = 0;
    if (!context) return 0;
    return rawscan::guarded([&]() -> int {
        auto* engine = static_cast<RawContext*>(context)->engine(partition_index);
        if (!engine) return 0;
        // Cleared before each copy so the count covers this file alone rather than adding to
        // earlier copies.
        engine->clear_unreadable_bytes();
        const int result = engine->Recover(file_index, target_path, progress);
        // Copied only on success; a failed copy leaves the 0 written on entry.
        if (unreadable_bytes && result) *unreadable_bytes = engine->unreadable_bytes();
        return result;
    });
}

void* TOBRIN_CALL GetRawFileClusterWithGaps(void* context, uint32_t partition_index,
                                            uint32_t file_index, uint32_t cluster_count,
                                            int whole_file, uint64_t* size_out,
                                            uint64_t* unreadable_bytes) {
    if (unreadable_bytes) *unreadable_bytes = 0;
    if (!context) return nullptr;
    return rawscan::guarded([&]() -> void* {
        auto* engine = static_cast<RawContext*>(context)->engine(partition_index);
        if (!engine) return nullptr;
        engine->clear_unreadable_bytes();
        // The buffer goes to the caller; ReleaseRawFileBuffer frees such buffers with heap_free.
        void* buffer = engine->GetClusters(file_index, cluster_count, whole_file, size_out);
        if (unreadable_bytes && buffer) *unreadable_bytes = engine->unreadable_bytes();
        return buffer;
    });
}

int TOBRIN_CALL ReleaseRawFileBuffer(void* buffer) {
    if (!buffer) return 0;
    tobrin::platform::heap_free(buffer);
    return 1;
}

int TOBRIN_CALL GetRawScanPassedOver(void* context, uint32_t partition_index, uint64_t* corrupt,
                                     uint64_t* torn, uint64_t* unreadable) {
    // Unlike its neighbours this is not wrapped in guarded; it reads the counts of the engine's
    // last scan.
    if (!context || !corrupt || !torn || !unreadable) return 0;
    const auto* engine = static_cast<RawContext*>(context)->engine(partition_index);
    if (!engine) return 0;
    *corrupt = engine->passed_over().corrupt;
    *torn = engine->passed_over().torn;
    *unreadable = engine->passed_over().unreadable;
    return 1;
}

int TOBRIN_CALL GetRawFileTimes(void* context, uint32_t partition_index, uint32_t file_index,
                                uint32_t level, uint64_t* modification, uint64_t* access) {
    if (!context || !modification || !access) return 0;
    return rawscan::guarded([&]() -> int {
        const auto* engine = static_cast<RawContext*>(context)->engine(partition_index);
        // No engine and no times both return 0 with neither output touched.
        const auto times = engine ? engine->FileTimes(file_index, level) : std::nullopt;
        if (!times) return 0;
        *modification = times->modification;
        *access = times->access;
        return 1;
    });
}

void* TOBRIN_CALL InitRawRecoveryEx(RawPartitionListCallback callback) {
    return rawscan::guarded([&]() -> void* {
        // Here a failed enumeration gives no manager at all, whereas the plain family still
        // returns an empty context.
        auto table = rawscan::enumerate_and_report(callback);
        if (!table) return nullptr;
        // The table moves into the new manager, which the caller frees with ReleaseRawRecoveryEx.
        return new CInstanceManager(std::move(*table));
    });
}

// Returns 1 even for a null manager; reset_all runs before deletion.
int TOBRIN_CALL ReleaseRawRecoveryEx(void* manager) {
    if (manager) {
        auto* m = static_cast<CInstanceManager*>(manager);
        m->reset_all();
        delete m;
    }
    return 1;
}

int TOBRIN_CALL PrepareRawRecoveryEx(void* manager, const char* index_list) {
    if (!manager) return 0;
    // A null list prepares nothing yet reports success.
    if (!index_list) return 1;
    return rawscan::guarded([&]() -> int {
        static_cast<CInstanceManager*>(manager)->prepare(index_list);
        return 1;
    });
}

int TOBRIN_CALL ScanRawPartitionEx(void* manager, RawFileReportCallback callback, uint32_t mode,
                                   const char* index_list) {
    // Mode bit 1 demands a list even when bit 0 asks for every prepared partition.
    if (!manager || !callback || ((mode & 2) && !index_list)) return 0;
    auto* m = static_cast<CInstanceManager*>(manager);
    // Bit 0 wins, and any list given is then ignored.
    if (mode & 1) return rawscan::guarded([&]() -> int { return m->scan_all(callback); });
    if (!index_list) return 0;
    return rawscan::guarded([&]() -> int { return m->scan_listed(callback, index_list); });
}

int TOBRIN_CALL RecoverRawFileEx(void* manager, uint32_t partition_index, uint32_t file_index,
                                 const char* target_path, RawProgressCallback progress) {
    if (!manager) return 0;
    return rawscan::guarded([&]() -> int {
        auto* engine = static_cast<CInstanceManager*>(manager)->engine(partition_index);
        // Unlike RecoverRawFile, this clears and reports no unreadable-byte count.
        return engine ? engine->Recover(file_index, target_path, progress) : 0;
    });
}

void* TOBRIN_CALL GetRawFileClusterEx(void* manager, uint32_t partition_index, uint32_t file_index,
                                      uint32_t cluster_count, int whole_file, uint64_t* size_out) {
    if (!manager) return nullptr;
    return rawscan::guarded([&]() -> void* {
        auto* engine = static_cast<CInstanceManager*>(manager)->engine(partition_index);
        return engine ? engine->GetClusters(file_index, cluster_count, whole_file, size_out)
                      : nullptr;
    });
}

}  // extern "C"
