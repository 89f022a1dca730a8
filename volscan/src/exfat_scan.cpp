/*
 * Prepares an exFAT context from its boot region and collects the deleted files that a folder-tree
 * walk finds. TreeWalk drives a DeletedFiles visitor. entered stores each folder's path and times
 * in the order met, and file stores each deleted set as an ExfatEntry and hands its found-file
 * line to the scan callback. Sets whose placement fails are counted as passed over, and the walk's
 * own skipped items are added when it ends.
 */
#include "exfat_scan.h"

#include "device_io.h"
#include "found_line.h"
#include "tobrin/formats/exfat_tree.h"
#include "tobrin/platform/text.h"

namespace volscan {
namespace {

namespace exfat = tobrin::formats::exfat;
namespace platform = tobrin::platform;

class DeletedFiles final : public exfat::TreeVisitor {
  public:
    DeletedFiles(VolscanContext& context, VolumeReader& reader, const exfat::TreeWalk& walk,
                 VolscanLineCallback callback)
        : context_(context),
          volume_(context.exfat()),
          reader_(reader),
          walk_(walk),
          callback_(callback) {}

    void entered(std::uint32_t index) override {
        const exfat::Folder& folder = walk_.folders()[index];
        // A folder is entered after its parent, so the parent's path is already stored. For
        // example, parent "C:\A\" plus name "B" is stored as "C:\A\B\".
        std::string path = path_of(folder.parent);
        platform::append_ansi(path, folder.set.name);
        volume_.folder_paths.push_back(path + "\\");
        volume_.folders.push_back({folder.parent, platform::exfat_times(folder.set)});
    }

    bool file(const exfat::FileSet& set, std::uint32_t folder, bool deleted) override {
        // Live sets, and sets naming cluster 0 or 1, which hold no data, are skipped; returning
        // true lets the walk go on.
        if (!deleted || set.first_cluster < 2) return true;
        auto placement = exfat::place(reader_, volume_.geometry, set);
        if (!placement) {
            context_.passed_over.count(placement.fault());
            return true;
        }
        volume_.entries.push_back({platform::utf16_to_ansi(set.name), folder, std::move(*placement),
                                   set.data_length, set.valid_data_length, set.modified,
                                   platform::exfat_times(set)});
        if (!callback_) return true;
        const std::string line = exfat_line(context_, volume_.entries.size() - 1);
        // The entry is kept even when the callback answers 0; that answer goes back to the walk as
        // false.
        return callback_(line.c_str()) != 0;
    }

  private:
    std::string path_of(std::uint32_t folder) const {
        return folder == exfat::kRootFolder ? std::string(context_.root())
                                            : volume_.folder_paths[folder];
    }

    VolscanContext& context_;
    ExfatVolume& volume_;
    VolumeReader& reader_;
    const exfat::TreeWalk& walk_;
    VolscanLineCallback callback_;
};

}  // namespace

Expected<ExfatVolume> init_exfat(const platform::DeviceHandle& device) {
    VolumeReader reader(device);
    const auto geometry = exfat::read_boot_region(reader);
    if (!geometry) {
        return geometry.fault() == tobrin::formats::Fault::read_failed ? Failure::read_failed
                                                                       : Failure::corrupt;
    }
    // A boot region whose sector size differs from the device's is treated as corrupt, not used.
    if (geometry->bytes_per_sector != device.geometry().bytes_per_sector) return Failure::corrupt;
    ExfatVolume volume;
    volume.geometry = *geometry;
    return volume;
}

bool scan_exfat(VolscanContext& context, VolscanLineCallback callback) {
    VolumeReader reader(*context.volume);
    exfat::TreeWalk walk(reader, context.exfat().geometry);
    DeletedFiles files(context, reader, walk, callback);
    const auto walked = walk.run(files);
    context.passed_over.add(walk.passed_over());
    return walked.ok();
}

}  // namespace volscan
