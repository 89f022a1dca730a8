/*
 * Presents found-file lines, each cut into '|'-separated fields, as a Qt table of index, name,
 * size, time and an optional last cell, with a check box in the index column. Each row keeps its
 * line in lines_ and its check state in checked_ at the same position, and cells are cut from the
 * line each time they are read. Fill replaces every row at once and Append adds one at the end;
 * both drop lines that SplitFields rejects, so the two stay the same length. The free functions
 * forward to these members, and CheckedIndexes reads back the trimmed index text of the checked
 * rows.
 */
#include "file_list_model.h"

#include <algorithm>

#include "qt_text.h"
#include "shared_functions.h"

namespace tobrin::shell {

FileListModel::FileListModel(FileListOptions options, QObject* parent)
    : QAbstractTableModel(parent), options_(options) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Without show_last_cell the last column is left out of the count, so views never ask for it.
    return options_.show_last_cell ? kLastColumn + 1 : kLastColumn;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<Column>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return ToQString(CellText(row, column));
        case Qt::CheckStateRole:
            // Only the index column of a checkable list carries a check box; every other cell
            // answers no check state.
            if (!options_.checkable || column != kIndexColumn) return {};
            return checked_[row] ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (column == kSizeColumn || column == kLastColumn) return int{Qt::AlignCenter};
            return {};
        default:
            return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kIndexColumn:
            return QStringLiteral("Index");
        case kNameColumn:
            return QStringLiteral("File Name");
        case kSizeColumn:
            return QStringLiteral("File Size");
        case kTimeColumn:
            return QStringLiteral("File Time");
        case kLastColumn:
            return QStringLiteral("File integrality");
        default:
            return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    auto flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (options_.checkable && index.column() == kIndexColumn) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Only check-state edits on the index column of a checkable list are taken; anything else returns
// false and leaves the row as it was.
bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::CheckStateRole ||
        !options_.checkable || index.column() != kIndexColumn) {
        return false;
    }
    checked_[static_cast<std::size_t>(index.row())] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

std::string FileListModel::CellText(std::size_t row, Column column) const {
    std::vector<std::string_view> fields;
    // The stored line is split again on every call, and no fields are cached, so a cell always
    // reflects the line as held.
    SplitFields(LineAt(row), kFieldCount, fields);
    switch (column) {
        case kIndexColumn:
            return std::string(fields[kFieldIndex]);
        case kNameColumn:
            return std::string(fields[kFieldName]);
        case kSizeColumn:
            return FormatFileSize(fields[kFieldSize]);
        case kTimeColumn:
            return std::string(fields[kFieldTime]);
        case kLastColumn:
            if (options_.last_cell == LastCell::kIntegrality)
                return std::string(fields[kFieldLast]);
            // In deleted-flag mode a last field of "0" shows as blank and any other value shows as
            // "deleted"; a raw line ending in "1" reads "deleted".
            return fields[kFieldLast] == "0" ? "" : "deleted";
    }
    return {};
}

void FileListModel::Fill(std::span<const std::string_view> lines) {
    // The reset brackets the whole replacement, so attached views drop every old row before the
    // new ones appear.
    beginResetModel();
    lines_.Clear();
    checked_.clear();
    std::vector<std::string_view> fields;
    for (const auto line : lines) {
        // A line that does not split into the expected fields gets no row, so row numbers count
        // only the accepted lines.
        if (!SplitFields(line, kFieldCount, fields)) continue;
        lines_.Append(line);
        checked_.push_back(false);
    }
    endResetModel();
}

bool FileListModel::Append(std::string_view line, bool checked) {
    std::vector<std::string_view> fields;
    if (!SplitFields(line, kFieldCount, fields)) return false;
    // The row goes at the end, and the insert signals around it tell attached views of exactly one
    // new row.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    lines_.Append(line);
    checked_.push_back(checked);
    endInsertRows();
    return true;
}

void FileListModel::SetAllChecked(bool checked) {
    // An empty list returns early, because rowCount() - 1 would give a row of -1 for the change
    // signal.
    if (size() == 0) return;
    std::fill(checked_.begin(), checked_.end(), checked);
    emit dataChanged(index(0, kIndexColumn), index(rowCount() - 1, kIndexColumn),
                     {Qt::CheckStateRole});
}

void FillFileList(FileListModel& list, std::span<const std::string_view> lines) {
    list.Fill(lines);
}

bool AddFileRow(FileListModel& list, std::string_view line, bool checked) {
    return list.Append(line, checked);
}

std::vector<std::string> CheckedIndexes(const FileListModel& list) {
    std::vector<std::string> indexes;
    for (std::size_t row = 0; row < list.size(); ++row) {
        if (list.IsChecked(row)) {
            // The index text is trimmed, so blanks around the index field do not reach the caller.
            indexes.emplace_back(Trim(list.CellText(row, FileListModel::kIndexColumn)));
        }
    }
    return indexes;
}

void CheckAll(FileListModel& list) {
    list.SetAllChecked(true);
}

void UncheckAll(FileListModel& list) {
    list.SetAllChecked(false);
}

}  // namespace tobrin::shell
