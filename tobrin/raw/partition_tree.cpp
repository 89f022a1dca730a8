/*
 * Turns the raw engine's partition rows into a three-level tree: a top node, one node per disk,
 * and one node per partition under its disk. SelectionOfNode turns a depth-2 node back into the
 * "disk partition (root)" text, and PartitionInformation finds the row that text names. It
 * compares only the disk and partition words with the rows, and formats the row into the five
 * information lines. All functions are pure: state lives in the tree and the rows passed in.
 */
#include "partition_tree.h"

#include <vector>

#include "shared_functions.h"

namespace tobrin::raw {
namespace {

using shell::FolderTree;

constexpr std::string_view kTopNode = "My Computer";
constexpr std::string_view kNoRoot = "NIL";

std::string DiskText(const shell::PartitionRow& row) {
    return "Harddisk" + std::to_string(row.disk);
}

std::string PartitionWord(const shell::PartitionRow& row) {
    return "Partition" + std::to_string(row.index);
}

std::string PartitionText(const shell::PartitionRow& row) {
    // A row whose root is the "NIL" marker is shown as "Unknow_Type"; any other root text is shown
    // as it is.
    const std::string_view root =
        row.root == kNoRoot ? std::string_view("Unknow_Type") : std::string_view(row.root);
    return PartitionWord(row) + " (" + std::string(root) + ")";
}

// Counts ancestors, so the top node is 0, a disk 1 and a partition 2.
int Depth(const FolderTree& tree, FolderTree::NodeId node) {
    int depth = 0;
    for (auto at = tree.node(node).parent; at != FolderTree::kNoNode; at = tree.node(at).parent) {
        ++depth;
    }
    return depth;
}

}  // namespace

FolderTree BuildPartitionTree(std::span<const shell::PartitionRow> rows) {
    FolderTree tree;
    // With no rows there is not even a top node, so the view shows an empty tree.
    if (rows.empty()) return tree;
    const auto top = tree.AddChild(FolderTree::kNoNode, kTopNode, kComputerImage);
    for (const shell::PartitionRow& row : rows) {
        const std::string disk_text = DiskText(row);
        auto disk = tree.FindChild(top, disk_text);
        // Disks are added when first met, so they keep the order of their first partition; e.g.
        // rows on disks 1, 0, 1 give Harddisk1 and then Harddisk0.
        if (disk == FolderTree::kNoNode) disk = tree.AddChild(top, disk_text, kDiskImage);
        tree.AddChild(disk, PartitionText(row), kPartitionImage);
    }
    return tree;
}

std::string SelectionOfNode(const FolderTree& tree, FolderTree::NodeId node) {
    // Only depth 2 is a partition node in a tree built by BuildPartitionTree; the top and disk
    // nodes, and the null id, give an empty selection.
    if (node == FolderTree::kNoNode || Depth(tree, node) != 2) return {};
    return tree.node(tree.node(node).parent).text + " " + tree.node(node).text;
}

std::string InformationText(std::string_view disk, std::string_view name, std::string_view index,
                            std::string_view size, std::string_view type) {
    std::string text;
    const auto line = [&text](std::string_view label, std::string_view value) {
        text.append("\t").append(label).append(": ").append(value).append("\r\n\r\n");
    };
    line("Hard disk\t\t", disk);
    line("Partition Name\t", name);
    line("Partition index\t", index);
    line("Partition Sizes\t", size);
    line("Partition Type\t", type);
    return text;
}

std::string InitialInformationText() {
    return InformationText("0", "?", "0", "0", "?");
}

std::string PartitionInformation(std::string_view selection,
                                 std::span<const shell::PartitionRow> rows) {
    std::vector<std::string_view> words;
    // "Harddisk0 Partition1 (D:\)" splits into three words; the third word, the root, is never
    // compared.
    if (!shell::SplitWords(selection, 3, words)) return {};
    std::string text;
    for (const shell::PartitionRow& row : rows) {
        if (!shell::EqualsNoCase(shell::Trim(words[0]), DiskText(row)) ||
            !shell::EqualsNoCase(shell::Trim(words[1]), PartitionWord(row))) {
            continue;
        }
        const std::string type = std::to_string(row.type);
        // The loop goes on after a match, so a later matching row replaces the text.
        text = InformationText(std::to_string(row.disk), row.root, std::to_string(row.index),
                               shell::FormatFileSize(static_cast<std::int64_t>(row.length)),
                               shell::PartitionTypeName(type));
    }
    return text;
}

}  // namespace tobrin::raw
