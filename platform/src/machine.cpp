/*
 * Builds the process-wide Machine, which holds the disks to examine and the drive letters given to
 * their volumes. Sources come from explicit arguments, from the TOBRIN_DISKS variable, or from the
 * devices listed in /sys/block. use_disks opens each source and settles its sector size and
 * removable flag, then assign_letters reads each partition table and hands out letters from C to Z
 * in disk and table order. The finished Machine replaces the global one under g_mutex, and
 * machine() builds the default set on first use.
 */
#include "tobrin/platform/machine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tobrin/formats/partitions.h"
#include "tobrin/platform/boot_sector.h"
#include "tobrin/platform/device_reader.h"

namespace tobrin::platform {
namespace {

constexpr std::uint8_t kNtfsType = 7;

// The type the system reports for a GPT basic data partition: that of its file system,
// from the boot sector, else the backup (NTFS: last sector; FAT32: sector 6); NTFS
// when neither is recognised, so that a damaged volume still goes to the NTFS engine.
std::uint8_t content_type(const BlockDevice& disk, std::uint32_t sector_size,
                          const formats::Partition& p) {
    std::vector<std::uint8_t> sector(sector_size);
    const auto classify = [&](std::uint64_t offset) {
        // An offset past the last whole sector or a failed read counts as unrecognised, so the
        // caller falls through to the next candidate.
        if (offset > p.length - sector_size || !disk.read_at(p.start + offset, sector).ok()) {
            return FileSystem::none;
        }
        return formats::recognise(sector, p.length);
    };
    // Must come before any classify call: for a partition shorter than one sector, p.length -
    // sector_size would wrap below zero.
    if (p.length < sector_size) return kNtfsType;
    if (const FileSystem fs = classify(0); fs != FileSystem::none) return partition_type_of(fs);
    // The last whole sector: a 1000000-byte partition with 512-byte sectors holds 1953 full
    // sectors, so this reads offset 999424.
    if (classify(p.length / sector_size * sector_size - sector_size) == FileSystem::ntfs) {
        return kNtfsType;
    }
    if (classify(std::uint64_t{6} * sector_size) == FileSystem::fat32) {
        return partition_type_of(FileSystem::fat32);
    }
    return kNtfsType;
}

formats::DiskTable read_table(const BlockDevice& disk, std::uint32_t sector_size) {
    DeviceReader<BlockDevice> reader(disk);
    return formats::read_partition_table(reader, {sector_size, disk.size()});
}

std::vector<PartitionSlot> slots_of(const BlockDevice& disk, std::uint32_t sector_size,
                                    const formats::DiskTable& table) {
    std::vector<PartitionSlot> slots;
    if (!table.partitions) return slots;
    for (const formats::Partition& p : *table.partitions) {
        // Only GPT entries have their type taken from their contents; MBR entries keep the type
        // byte from their table.
        const std::uint8_t type = p.gpt ? content_type(disk, sector_size, p) : p.type;
        slots.push_back({p.number, type, p.start, p.length, formats::gets_drive_letter(p)});
    }
    return slots;
}

// Why a disk shows no partitions although its first sectors hold a table; empty otherwise.
std::string table_problem(const formats::DiskTable& table) {
    if (const auto name = formats::foreign_table_name(table.kind); !name.empty()) {
        return std::string(name) + " is not read";
    }
    // A non-GPT table, or a GPT whose partitions were read, has nothing to report; only a failed
    // GPT read is left.
    if (table.kind != formats::TableKind::gpt || table.partitions) return {};
    return table.partitions.fault() == formats::Fault::read_failed ? "GPT headers cannot be read"
                                                                   : "GPT headers are damaged";
}

std::optional<bool> sysfs_removable(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    // canonical resolves links; only a node directly under /dev has a sysfs entry of the same
    // name, and anything else gives nullopt so callers fall back.
    if (ec || real.parent_path() != "/dev") return std::nullopt;
    std::ifstream in("/sys/class/block/" + real.filename().string() + "/removable");
    int flag = 0;
    if (!(in >> flag)) return std::nullopt;
    return flag != 0;
}

std::optional<std::uint32_t> sysfs_sector_size(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    if (ec || real.parent_path() != "/dev") return std::nullopt;
    std::ifstream in("/sys/class/block/" + real.filename().string() + "/queue/logical_block_size");
    std::uint32_t size = 0;
    if (!(in >> size) || size == 0) return std::nullopt;
    return size;
}

void assign_letters(Machine& m) {
    // Letters run from C to Z, so at most 24 volumes get one; later volumes are skipped.
    char next = 'C';
    for (std::uint32_t d = 0; d < m.disks.size(); ++d) {
        Disk& disk = m.disks[d];
        // A disk holding a file system directly gets one volume covering the whole disk, numbered
        // 1 at offset 0, and no table is read.
        if (const std::uint8_t type = superfloppy_type(*disk.device, disk.sector_size)) {
            if (next <= 'Z') m.volumes.push_back({next++, d, 1, type, 0, disk.device->size()});
            continue;
        }
        const std::uint64_t disk_size = disk.device->size();
        const formats::DiskTable table = read_table(*disk.device, disk.sector_size);
        disk.table_problem = table_problem(table);
        for (const PartitionSlot& slot : slots_of(*disk.device, disk.sector_size, table)) {
            if (!slot.gets_letter || next > 'Z') continue;
            // A volume ends where its disk ends, whatever its table entry claims, so
            // that nothing sized by the volume can exceed what the disk holds.
            const std::uint64_t held =
                slot.start < disk_size ? std::min(slot.length, disk_size - slot.start) : 0;
            m.volumes.push_back({next++, d, slot.number, slot.type, slot.start, held});
        }
    }
}

std::mutex g_mutex;
// Guarded by g_mutex; empty until use_disks installs a Machine.
std::optional<Machine> g_machine;

}  // namespace

std::vector<PartitionSlot> walk_partition_table(const BlockDevice& disk,
                                                std::uint32_t sector_size) {
    return slots_of(disk, sector_size, read_table(disk, sector_size));
}

std::uint8_t superfloppy_type(const BlockDevice& disk, std::uint32_t sector_size) {
    return partition_type_of(file_system_of(disk, sector_size));
}

std::optional<DiskSource> parse_disk_argument(std::string_view argument, std::string& error) {
    DiskSource source;
    // rfind takes the last @, so a path may contain @ itself; with none, at is npos and the whole
    // argument is the path. /dev/sdb@4096 gives path /dev/sdb and sector size 4096.
    const auto at = argument.rfind('@');
    source.path = std::string(argument.substr(0, at));
    if (at != std::string_view::npos) {
        const std::string_view digits = argument.substr(at + 1);
        std::uint32_t size = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
        const bool valid = ec == std::errc{} && end == digits.data() + digits.size() &&
                           size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
        if (!valid) {
            error = "bad sector size in --disk " + std::string(argument) +
                    ": expected a power of two from 512 to 65536";
            return std::nullopt;
        }
        source.sector_size = size;
    }
    if (source.path.empty()) {
        error = "--disk needs a path";
        return std::nullopt;
    }
    return source;
}

std::vector<DiskError> use_disks(const std::vector<DiskSource>& sources) {
    Machine m;
    std::vector<DiskError> errors;
    for (const DiskSource& source : sources) {
        // A source that brings its own device keeps its sector size; sysfs is asked only for
        // devices opened here by path.
        Disk disk{source.path, source.device, source.sector_size, false, {}};
        if (!disk.device) {
            std::string error;
            int error_number = 0;
            disk.device = open_file_device(source.path, error, &error_number);
            if (!disk.device) {
                errors.push_back({source.path, error, error_number});
                continue;
            }
            if (auto real = sysfs_sector_size(source.path)) disk.sector_size = *real;
        }
        // An explicit setting wins, then sysfs; when sysfs has no answer, a disk holding a file
        // system without a partition table counts as removable.
        disk.removable = source.removable.value_or(
            sysfs_removable(source.path)
                .value_or(superfloppy_type(*disk.device, disk.sector_size) != 0));
        m.disks.push_back(std::move(disk));
    }
    // Letters are assigned on the local Machine, so the disk reads run without holding g_mutex.
    assign_letters(m);
    std::lock_guard lock(g_mutex);
    g_machine = std::move(m);
    return errors;
}

std::vector<DiskError> use_default_disks() {
    std::vector<DiskSource> sources;
    std::vector<DiskError> errors;
    if (const char* list = std::getenv("TOBRIN_DISKS"); list && *list) {
        std::string_view rest = list;
        // Colon-separated list: empty items are skipped, and an item that fails to parse is
        // reported while the rest are still used.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            std::string error;
            if (!item.empty()) {
                if (auto source = parse_disk_argument(item, error)) {
                    sources.push_back(*source);
                } else {
                    errors.push_back({std::string(item), error});
                }
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("loop") && !name.starts_with("ram") &&
                !name.starts_with("zram") && !name.starts_with("dm-") && !name.starts_with("sr")) {
                names.push_back(name);
            }
        }
        // Sorting numbers the disks by name, whatever order the directory listing gives.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            DiskSource source;
            source.path = "/dev/" + name;
            sources.push_back(source);
        }
    }
    auto open_errors = use_disks(sources);
    errors.insert(errors.end(), open_errors.begin(), open_errors.end());
    return errors;
}

std::vector<DiskError> use_disk_arguments(const std::vector<std::string>& arguments,
                                          std::string& usage_error) {
    // With arguments, one bad argument sets usage_error and returns with the installed machine
    // unchanged.
    if (arguments.empty()) return use_default_disks();
    std::vector<DiskSource> sources;
    for (const std::string& argument : arguments) {
        auto source = parse_disk_argument(argument, usage_error);
        if (!source) return {};
        sources.push_back(std::move(*source));
    }
    return use_disks(sources);
}

// The lock is dropped before use_default_disks because use_disks takes g_mutex itself and
// std::mutex is not recursive.
const Machine& machine() {
    {
        std::lock_guard lock(g_mutex);
        if (g_machine) return *g_machine;
    }
    use_default_disks();
    std::lock_guard lock(g_mutex);
    return *g_machine;
}

const Volume* Machine::volume(char letter) const {
    // Letters compare case-insensitively: c finds the volume stored as C.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Volume& v : volumes) {
        if (v.letter == upper) return &v;
    }
    return nullptr;
}

}  // namespace tobrin::platform
