// Handles are small numbers into a table, so that several counters (one per scan
// start) can live at once and a stale or foreign handle is only ever "unknown".
#include <cctype>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "counters.h"
#include "filecount.h"
#include "tobrin/platform/boot_sector.h"
#include "tobrin/platform/machine.h"

namespace filecount {
namespace {

using tobrin::platform::BlockDevice;
using tobrin::platform::FileSystem;

// A counter's state: the volume slice it reads and the file system detected once when it was
// opened, which decides on every query which count function runs.
struct Counter {
    std::shared_ptr<const BlockDevice> volume;
    FileSystem fs = FileSystem::none;
};

// The live counters keyed by handle; `mutex` guards both `counters` and `last`, the most recently
// issued handle, from which the search for the next free one starts.
struct Table {
    std::mutex mutex;
    std::map<std::int32_t, std::shared_ptr<Counter>> counters;
    std::int32_t last = 0;
};

Table& table() {
    static Table t;
    return t;
}

// Accepts only a letter followed by a colon, so "c:" and "C:" both pass while "C", "C:\\", "1:"
// and "CC" are refused. Returns null when the machine has no volume under that letter or when the
// detected file system is anything but NTFS, FAT16, FAT32 or exFAT.
std::shared_ptr<Counter> open_counter(std::string_view name) {
    if (name.size() != 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return nullptr;
    }
    const auto& machine = tobrin::platform::machine();
    const auto* volume = machine.volume(name[0]);
    if (!volume) return nullptr;
    auto counter = std::make_shared<Counter>();
    counter->volume = std::make_shared<tobrin::platform::SliceDevice>(
        machine.disks[volume->disk].device, volume->start, volume->length);
    counter->fs = tobrin::platform::file_system_of(*counter->volume, 512);
    const bool readable = counter->fs == FileSystem::ntfs || counter->fs == FileSystem::fat16 ||
                          counter->fs == FileSystem::fat32 || counter->fs == FileSystem::exfat;
    return readable ? counter : nullptr;
}

// Recounts from the device on every call, and nothing is cached. The default branch serves FAT16
// and FAT32, because open_counter admits only those two besides NTFS and exFAT.
std::uint64_t count(const Counter& counter) {
    switch (counter.fs) {
        case FileSystem::ntfs:
            return count_ntfs(*counter.volume);
        case FileSystem::exfat:
            return count_exfat(*counter.volume);
        default:
            return count_fat(*counter.volume);
    }
}

// Hands back a shared_ptr copy taken under the lock. The count then runs without the lock, and a
// concurrent release only drops the table's reference, so it cannot free the counter in the middle
// of a count.
std::shared_ptr<Counter> find(std::int32_t handle) {
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.counters.find(handle);
    return found == t.counters.end() ? nullptr : found->second;
}

}  // namespace
}  // namespace filecount

extern "C" {

// The volume is opened and probed before the lock is taken, so a slow probe does not block other
// calls. `last` wraps from INT32_MAX to 1, so 0 and negative numbers are never issued, and live
// handles are skipped. For example, with `last` at INT32_MAX and handle 1 still held, the next
// handle is 2.
TOBRIN_EXPORT int32_t TOBRIN_CALL InitGetScanCountResource(const char* volume) {
    if (!volume) return 0;
    auto counter = filecount::open_counter(volume);
    if (!counter) return 0;
    auto& t = filecount::table();
    const std::lock_guard lock(t.mutex);
    do {
        t.last = t.last == INT32_MAX ? 1 : t.last + 1;
    } while (t.counters.contains(t.last));
    t.counters.emplace(t.last, std::move(counter));
    return t.last;
}

TOBRIN_EXPORT int32_t TOBRIN_CALL QueryScanCount(int32_t handle) {
    const auto counter = filecount::find(handle);
    if (!counter) return 0;
    const std::uint64_t count = filecount::count(*counter);
    // A count above INT32_MAX is clamped to INT32_MAX rather than cast, which would wrap it to a
    // negative value.
    return static_cast<int32_t>(std::min<std::uint64_t>(count, INT32_MAX));
}

TOBRIN_EXPORT int32_t TOBRIN_CALL ReleaseGetScanCountResource(int32_t handle) {
    auto& t = filecount::table();
    const std::lock_guard lock(t.mutex);
    // erase reports how many entries it removed: 1 for a live handle, and 0 for an unknown or
    // already released one.
    return t.counters.erase(handle) == 1 ? 1 : 0;
}

}  // extern "C"
