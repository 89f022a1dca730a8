// The exFAT folder tree from the root down: the one walk the volume engine's scan and
// the count ahead of it share, and where the volume label and allocation bitmap are
// found. It reads folders through a ByteReader and hands every file set over.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "tobrin/formats/exfat.h"

namespace tobrin::formats::exfat {

// The most a folder holds (256 MiB): a larger length is no folder's.
inline constexpr std::uint64_t kMaxFolderBytes = std::uint64_t{256} << 20;

// The bytes a placement holds, cluster after cluster, `length` of them at most: up to
// the first cluster that cannot be read, where a folder's walk would end anyway (and so
// no more is held than the device gives).
struct PlacedBytes {
    std::vector<std::uint8_t> bytes;
    bool cut = false;  // a cluster could not be read; the bytes end before it
};
PlacedBytes read_placed(ByteReader& volume, const Geometry& geometry, const Placement& placement,
                        std::uint64_t length);

// The root folder along its FAT chain (it has no recorded length), cut where a folder
// ends at the most. Read failed when its first cluster cannot be read.
struct RootFolder {
    Placement placement;
    PlacedBytes content;
    std::optional<Fault> chain_fault;  // why its chain ended short of its end mark
};
Outcome<RootFolder> read_root_folder(ByteReader& volume, const Geometry& geometry);

// What the root folder says of the volume: its label (empty without one) and where the
// allocation bitmap of the FAT in use lies.
struct RootEntries {
    std::u16string label;
    std::optional<AllocationBitmap> bitmap;
};
Outcome<RootEntries> read_root_entries(ByteReader& volume, const Geometry& geometry);

// The allocation bitmap's bytes; read_failed when any of them cannot be had.
Outcome<std::vector<std::uint8_t>> read_allocation_bitmap(ByteReader& volume,
                                                          const Geometry& geometry,
                                                          const AllocationBitmap& bitmap);

// A folder the walk entered.
inline constexpr std::uint32_t kRootFolder = UINT32_MAX;  // the parent of the root's folders
struct Folder {
    std::uint32_t parent = kRootFolder;  // index among the walk's folders
    FileSet set;                         // its name, times and placement
    bool deleted = false;                // its set, or a folder above it, is deleted
};

class TreeVisitor {
  public:
    virtual ~TreeVisitor() = default;
    // Folder `index` (of TreeWalk::folders()) is about to be walked.
    virtual void entered(std::uint32_t index) = 0;
    // A file's set in folder `folder` (kRootFolder for the root). `deleted`: the set or
    // a folder above it is. False stops the walk.
    virtual bool file(const FileSet& set, std::uint32_t folder, bool deleted) = 0;
};

// Walks the live folders first, depth first in entry order, then the deleted folders
// met on the way (and the folders inside them). A deleted folder lies where its set
// says, contiguous from its first cluster once its chain is cleared; one whose clusters
// a walked folder holds is no longer a folder and is passed over, as is a cluster met
// twice, so a crafted loop ends. Folders nest at most 256 deep. Clusters that cannot be
// read end a folder; each such folder counts as unreadable.
class TreeWalk {
  public:
    TreeWalk(ByteReader& volume, const Geometry& geometry) : volume_(volume), geometry_(geometry) {}

    // Read failed or corrupt when the root folder cannot be had; otherwise done, even
    // when the visitor stopped the walk.
    Outcome<Done> run(TreeVisitor& visitor);

    const std::vector<Folder>& folders() const { return folders_; }
    // Sets that failed their checks, folders that could not be placed or read.
    const PassedOver& passed_over() const { return passed_over_; }

  private:
    struct Pending {
        Folder folder;
        unsigned depth = 0;
    };
    bool walk(Bytes folder, std::uint32_t index, bool deleted, unsigned depth);
    bool enter(const Folder& folder, unsigned depth);
    std::optional<PlacedBytes> load(const Folder& folder);
    // False when a cluster of its first `length` bytes was walked before; else marks
    // those clusters.
    bool mark_visited(const Placement& placement, std::uint64_t length);

    ByteReader& volume_;
    const Geometry& geometry_;
    TreeVisitor* visitor_ = nullptr;
    std::vector<Folder> folders_;
    std::vector<Pending> deleted_;     // deleted folders of live ones, walked last
    std::set<std::uint32_t> visited_;  // folder clusters already walked
    PassedOver passed_over_;
};

}  // namespace tobrin::formats::exfat
