// The raw window's first page as plain data: the partition tree built from the
// raw engine's partition list, the selection a node gives, and the information
// text the selection shows.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "folder_tree.h"
#include "partition_list.h"

namespace tobrin::raw {

// Image indexes of the tree's nodes.
enum PartitionTreeImage { kComputerImage, kDiskImage, kPartitionImage };

// "My Computer" over one node per disk ("Harddisk0"), disks in the order of their
// first partition, each over its partitions in list order ("Partition0 (C:\)",
// "Partition5 (Unknow_Type)" for one without a drive root). Empty without rows.
shell::FolderTree BuildPartitionTree(std::span<const shell::PartitionRow> rows);

// The selection a node gives: its disk's text, a blank and its own text for a
// partition node ("Harddisk0 Partition1 (D:\)"), empty for any other node.
std::string SelectionOfNode(const shell::FolderTree& tree, shell::FolderTree::NodeId node);

// The five lines the information box shows for a partition, tabs and "\r\n"s
// included; every value as it is to be shown.
std::string InformationText(std::string_view disk, std::string_view name,
                            std::string_view index, std::string_view size,
                            std::string_view type);
// What the box shows before a partition is chosen: 0, "?", 0, 0 and "?".
std::string InitialInformationText();
// The information text of the partition `selection` names (disk and partition
// compared without regard to case; the last row that matches counts); empty when
// the selection is not three words or names no row.
std::string PartitionInformation(std::string_view selection,
                                 std::span<const shell::PartitionRow> rows);

}  // namespace tobrin::raw
