// The partition tree, selection and information text from partition lists.
#include "partition_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tobrin::raw {
namespace {

using shell::FolderTree;

// An unparsable list fails the test on the spot but still returns no rows, so the case goes on
// against an empty tree.
std::vector<shell::PartitionRow> Rows(std::string_view list) {
    const auto parsed = shell::ParsePartitionList(list);
    EXPECT_TRUE(parsed) << list;
    return parsed ? parsed->rows : std::vector<shell::PartitionRow>{};
}

// One line per node, indented by depth, with its image index: "  Harddisk0 [1]".
void Dump(const FolderTree& tree, FolderTree::NodeId parent, int depth, std::string& out) {
    // Children of kNoNode are the root nodes, so the dump starts at the top and walks depth-first,
    // each node followed by its children.
    for (const FolderTree::NodeId id : tree.Children(parent)) {
        const auto& node = tree.node(id);
        // Two spaces per level and the image index in brackets, e.g. "    Partition0 (C:\) [2]"
        // for a partition.
        out += std::string(2 * static_cast<std::size_t>(depth), ' ') + node.text + " [" +
               std::to_string(node.image_index) + "]\n";
        Dump(tree, id, depth + 1, out);
    }
}

std::string Dump(const FolderTree& tree) {
    std::string out;
    Dump(tree, FolderTree::kNoNode, 0, out);
    return out;
}

FolderTree::NodeId Find(const FolderTree& tree, std::string_view text) {
    // Looks at every node id from 0 up to size(), and returns the first node whose text matches
    // exactly.
    for (FolderTree::NodeId id = 0; id < tree.size(); ++id) {
        if (tree.node(id).text == text) return id;
    }
    // A missing node fails the test and yields kNoNode, which SelectionOfNode turns into an empty
    // selection.
    ADD_FAILURE() << "no node " << text;
    return FolderTree::kNoNode;
}

TEST(BuildPartitionTree, GathersEachDisksPartitionsInListOrderDisksByFirstPartition) {
    struct Case {
        const char* what;
        const char* list;
        const char* tree;
    };
    // After a leading number, each row takes five fields: disk, root, length, partition index and
    // type. The expected trees bear this out: "0|C:\|33554432|0|7" is Partition0 (C:\) on
    // Harddisk0.
    const std::vector<Case> cases = {
        {"one disk, primary, logical and unlettered",
         "1|0|C:\\|33554432|0|7|0|D:\\|41943040|1|12|0|NIL|4194304|2|0",
         "My Computer [0]\n"
         "  Harddisk0 [1]\n"
         "    Partition0 (C:\\) [2]\n"
         "    Partition1 (D:\\) [2]\n"
         "    Partition2 (Unknow_Type) [2]\n"},
        {"two disks interleaved",
         "2|0|C:\\|100|0|7|1|D:\\|200|1|12|0|NIL|300|2|0|1|E:\\|400|3|7",
         "My Computer [0]\n"
         "  Harddisk0 [1]\n"
         "    Partition0 (C:\\) [2]\n"
         "    Partition2 (Unknow_Type) [2]\n"
         "  Harddisk1 [1]\n"
         "    Partition1 (D:\\) [2]\n"
         "    Partition3 (E:\\) [2]\n"},
        {"the second disk's partition first",
         "2|1|C:\\|100|0|7|0|D:\\|200|1|7",
         "My Computer [0]\n"
         "  Harddisk1 [1]\n"
         "    Partition0 (C:\\) [2]\n"
         "  Harddisk0 [1]\n"
         "    Partition1 (D:\\) [2]\n"},
        {"one disk, no partitions", "1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dump(BuildPartitionTree(Rows(c.list))), c.tree) << c.what;
    }
}

TEST(SelectionOfNode, OnlyAPartitionNodeGivesOne) {
    // Partition1 has the NIL root and sits on disk 1, so both the root text and the disk come from
    // the row.
    const FolderTree tree = BuildPartitionTree(Rows("2|0|C:\\|100|0|7|1|NIL|200|1|0"));
    EXPECT_EQ(SelectionOfNode(tree, Find(tree, "Partition0 (C:\\)")), "Harddisk0 Partition0 (C:\\)");
    EXPECT_EQ(SelectionOfNode(tree, Find(tree, "Partition1 (Unknow_Type)")),
              "Harddisk1 Partition1 (Unknow_Type)");
    // The disk node and the top node lie at depths 1 and 0, so neither gives a selection.
    EXPECT_EQ(SelectionOfNode(tree, Find(tree, "Harddisk0")), "");
    EXPECT_EQ(SelectionOfNode(tree, Find(tree, "My Computer")), "");
    EXPECT_EQ(SelectionOfNode(tree, FolderTree::kNoNode), "");
}

TEST(PartitionInformation, FiveLinesOfTheNamedPartition) {
    // Sizes are formatted in binary megabytes: 33554432 = 32 × 1048576 gives "32.00 MB", 4194304
    // gives "4.00 MB", and 41943040 gives "40.00 MB".
    const auto rows = Rows("2|0|C:\\|33554432|0|7|0|NIL|4194304|1|0|1|D:\\|41943040|2|12");
    struct Case {
        const char* selection;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Harddisk0 Partition0 (C:\\)",
         "\tHard disk\t\t: 0\r\n\r\n\tPartition Name\t: C:\\\r\n\r\n\tPartition index\t: 0\r\n\r\n"
         "\tPartition Sizes\t: 32.00 MB\r\n\r\n\tPartition Type\t: NTFS\r\n\r\n"},
        {"Harddisk0 Partition1 (Unknow_Type)",
         "\tHard disk\t\t: 0\r\n\r\n\tPartition Name\t: NIL\r\n\r\n\tPartition index\t: 1\r\n\r\n"
         "\tPartition Sizes\t: 4.00 MB\r\n\r\n\tPartition Type\t: Unknow_Type\r\n\r\n"},
        {"HARDDISK1 partition2 (D:\\)",  // letters compared without regard to case
         "\tHard disk\t\t: 1\r\n\r\n\tPartition Name\t: D:\\\r\n\r\n\tPartition index\t: 2\r\n\r\n"
         "\tPartition Sizes\t: 40.00 MB\r\n\r\n\tPartition Type\t: FAT32\r\n\r\n"},
        {"Harddisk1 Partition0 (C:\\)", ""},  // partition 0 is on disk 0
        {"Harddisk0 Partition0", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PartitionInformation(c.selection, rows), c.text) << c.selection;
    // The initial text uses the same five labels and tabs with placeholder values.
    EXPECT_EQ(InitialInformationText(),
              "\tHard disk\t\t: 0\r\n\r\n\tPartition Name\t: ?\r\n\r\n\tPartition index\t: 0\r\n\r\n"
              "\tPartition Sizes\t: 0\r\n\r\n\tPartition Type\t: ?\r\n\r\n");
}

}  // namespace
}  // namespace tobrin::raw
