/*
 * Adapts the volume scan's context to the recovery window's engine interface. It also finds which
 * drive a set of found-file lines belongs to, by reading the folder field of the first line that
 * has a usable drive.
 */
#include "recovery_engine.h"

#include "scan_model.h"
#include "shared_functions.h"
#include "tobrin/platform/machine.h"

namespace tobrin::dfr {

bool VolscanRecovery::Recover(std::uint32_t index, const std::string& target) {
    // Only a return of exactly 1 counts as written; every other value the engine returns becomes
    // false.
    return RecoverFile(context_, index, target.c_str(), nullptr) == 1;
}

std::string VolscanRecovery::SourceDisk() const {
    if (volume_name_.empty()) return {};
    const auto& machine = platform::machine();
    // Only the first character of the volume name picks the volume: "C:" looks up 'C'. A letter
    // with no volume yields an empty path rather than an index into disks.
    const platform::Volume* volume = machine.volume(volume_name_[0]);
    return volume ? machine.disks[volume->disk].path : std::string{};
}

std::string VolumeOfLines(std::span<const std::string_view> lines) {
    std::vector<std::string_view> fields;
    for (const std::string_view line : lines) {
        if (!shell::SplitFields(line, shell::kFieldCount, fields)) continue;
        const std::string_view folder = fields[shell::kFieldFolder];
        if (folder.size() >= 2 && shell::IsDrivePath(folder.substr(0, 2))) {
            return std::string(folder.substr(0, 2));
        }
    }
    return {};
}

}  // namespace tobrin::dfr
