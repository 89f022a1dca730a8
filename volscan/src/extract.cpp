/*
 * Copies the data of a found file, picked by its index in the context's entries, either into a
 * newly created output file or into a heap buffer. Both paths first build the file's extents for
 * its file system: exFAT placement, NTFS runs, or one contiguous FAT run. They then hand those
 * extents to an ExtentCopier, which reads the volume through a VolumeReader with the volume's
 * cluster size. NTFS resident data sits in the entry itself and skips the copier. Copier faults
 * become this module's Failure values, and a recovered file gets its recorded times only after a
 * copy that was not stopped.
 */
#include "extract.h"

#include <algorithm>

#include "device_io.h"
#include "file_times.h"

namespace volscan {
namespace {

namespace ntfs = tobrin::formats::ntfs;
using tobrin::platform::CopyFault;
using tobrin::platform::ExtentCopier;
using tobrin::platform::FileExtents;
using tobrin::platform::OutputFile;

// write_failed and too_large keep their meaning, while outside leaves the switch and falls to the
// shared return below it.
Failure failure_of(CopyFault fault) {
    switch (fault) {
        case CopyFault::write_failed:
            return Failure::write_failed;
        case CopyFault::too_large:
            return Failure::too_large;
        case CopyFault::outside:
            break;
    }
    // Past the end of the volume lies no data to give.
    return Failure::read_failed;
}

// Any kind other than NTFS or exFAT is read as FAT, whose geometry stores the cluster size as a
// field instead of computing it.
std::uint64_t cluster_size(const VolscanContext& context) {
    switch (context.kind) {
        case FileSystem::ntfs:
            return context.ntfs().geometry.bytes_per_cluster();
        case FileSystem::exfat:
            return context.exfat().geometry.bytes_per_cluster();
        default:
            return context.fat().geometry.bytes_per_cluster;
    }
}

// A FAT file lies contiguous from its first cluster, as the clusters its size needs
// (at least one).
FileExtents fat_extents(const FatGeometry& g, const FatEntry& entry) {
    // Rounds the size up to whole clusters. Example: 5000 bytes with 4096-byte clusters gives 2
    // clusters (8192 bytes), and a 0-byte file still takes 1.
    const std::uint64_t clusters = std::max<std::uint64_t>(
        1, (std::uint64_t{entry.size} + g.bytes_per_cluster - 1) / g.bytes_per_cluster);
    // A first cluster below 2 has no offset, so the run then starts at byte 0 of the volume.
    const std::uint64_t offset = g.cluster_offset(entry.first_cluster).value_or(0);
    return {{{offset, clusters * g.bytes_per_cluster}}, entry.size};
}

// exFAT and NTFS pass a third value next to the size (valid_data_length or initialized); FAT
// passes the size alone.
FileExtents extents_of(VolscanContext& context, std::size_t index) {
    if (context.kind == FileSystem::exfat) {
        const ExfatEntry& entry = context.exfat().entries[index];
        return {tobrin::formats::exfat::extents_of(entry.placement, context.exfat().geometry),
                entry.size, entry.valid_data_length};
    }
    if (context.kind != FileSystem::ntfs) {
        return fat_extents(context.fat().geometry, context.fat().entries[index]);
    }
    const NtfsEntry& entry = context.ntfs().entries[index];
    return {ntfs::extents_of(entry.runs, cluster_size(context)), entry.size, entry.initialized};
}

Expected<CopiedFile> copy_file(VolscanContext& context, std::size_t index, OutputFile& out,
                               VolscanClusterCallback callback) {
    // Progress is reported with a count of 0, and a nonzero return from the callback becomes true;
    // this is only used when a callback exists.
    const auto progress = [callback] { return callback(0) != 0; };
    // Resident data is written in one call and the callback is told once, with its answer ignored.
    if (context.kind == FileSystem::ntfs &&
        context.ntfs().entries[index].kind == DataKind::resident) {
        if (!out.write(context.ntfs().entries[index].resident)) return Failure::write_failed;
        if (callback) progress();
        return CopiedFile{};
    }
    VolumeReader reader(*context.volume);
    const ExtentCopier copier(reader, context.volume->size(), cluster_size(context));
    // Without a callback the copier gets a null std::function, so it has no progress hook.
    auto copied = copier.to_file(extents_of(context, index), out,
                                 callback ? std::function<bool()>(progress) : nullptr);
    if (!copied) return failure_of(copied.fault());
    return *copied;
}

}  // namespace

Expected<CopiedFile> recover_file(VolscanContext& context, std::size_t index,
                                  const std::string& target, VolscanClusterCallback callback) {
    // A file whose run list does not decode has no known bytes: no file is made for it.
    if (context.kind == FileSystem::ntfs &&
        context.ntfs().entries[index].kind == DataKind::undecodable) {
        return Failure::corrupt;
    }
    auto out = OutputFile::create_new(target);
    if (!out) return Failure::write_failed;
    auto copied = copy_file(context, index, *out, callback);
    // A whole copy keeps the file's own times; a stopped one is no recovered file.
    if (copied && !copied->stopped) out->set_times(*recorded_times(context, index, 0));
    return copied;
}

// Unlike recover_file, an undecodable or resident NTFS entry is checked here, after the argument
// check.
Expected<CopiedBuffer> read_clusters(VolscanContext& context, std::size_t index,
                                     std::int32_t max_clusters, bool whole_file) {
    if (!whole_file && max_clusters < 0) return Failure::bad_argument;
    // whole_file lifts the limit to UINT64_MAX; a negative max_clusters was refused above, before
    // this cast could wrap it to a huge count.
    const std::uint64_t wanted = whole_file ? UINT64_MAX : static_cast<std::uint64_t>(max_clusters);
    if (context.kind == FileSystem::ntfs) {
        const NtfsEntry& entry = context.ntfs().entries[index];
        if (entry.kind == DataKind::undecodable) return Failure::corrupt;
        // Resident data is copied whole whatever max_clusters says, and a failed heap_alloc is
        // reported as too_large.
        if (entry.kind == DataKind::resident) {
            CopiedBuffer buffer;
            buffer.block.reset(
                static_cast<std::uint8_t*>(tobrin::platform::heap_alloc(entry.resident.size())));
            if (!buffer.block) return Failure::too_large;
            std::copy(entry.resident.begin(), entry.resident.end(), buffer.block.get());
            buffer.bytes = entry.resident.size();
            return buffer;
        }
    }
    VolumeReader reader(*context.volume);
    const ExtentCopier copier(reader, context.volume->size(), cluster_size(context));
    const FileExtents file = extents_of(context, index);
    // A FAT or exFAT file below one cluster reads as that cluster and gives its size.
    const bool small = context.kind != FileSystem::ntfs && file.size < cluster_size(context);
    // Example: a 100-byte FAT file with 4096-byte clusters reads 1 cluster; bytes is then cut to
    // 100 and unreadable_bytes is capped at 100.
    auto buffer = copier.to_buffer(file, small ? 1 : wanted);
    if (!buffer) return failure_of(buffer.fault());
    if (small) {
        buffer->bytes = file.size;
        buffer->unreadable_bytes = std::min(buffer->unreadable_bytes, file.size);
    }
    return std::move(*buffer);
}

}  // namespace volscan
