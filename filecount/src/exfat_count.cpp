#include "counters.h"
#include "tobrin/formats/exfat_tree.h"
#include "tobrin/platform/device_reader.h"

namespace filecount {
namespace {

namespace exfat = tobrin::formats::exfat;

// What the scan's visitor lists, counted without placing a file: it can list fewer (a
// set whose clusters lie outside the heap), never more.
class DeletedSets final : public exfat::TreeVisitor {
  public:
    void entered(std::uint32_t) override {}
    bool file(const exfat::FileSet& set, std::uint32_t, bool deleted) override {
        if (deleted && set.first_cluster >= 2) ++count_;
        return true;
    }
    std::uint64_t count() const { return count_; }

  private:
    std::uint64_t count_ = 0;
};

}  // namespace

std::uint64_t count_exfat(const tobrin::platform::BlockDevice& volume) {
    tobrin::platform::DeviceReader reader(volume);
    const auto geometry = exfat::read_boot_region(reader);
    if (!geometry) return 0;
    exfat::TreeWalk walk(reader, *geometry);
    DeletedSets sets;
    if (!walk.run(sets)) return 0;
    return sets.count();
}

}  // namespace filecount
