/*
 * Builds the drive drop-down row for the first page of the deleted-file and e-mail windows, fills
 * it, and words the message shown when it stays empty. NewVolumeRow creates the row and returns
 * the combo box through its reference parameter. FillVolumeChooser then fills that box from
 * platform::machine(), using DriveText for each item and the drive letter as its data.
 * NoVolumeText reads the same machine's disks to explain an empty list.
 */
#include "volume_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "page_parts.h"
#include "qt_text.h"
#include "shared_functions.h"
#include "skin/skin.h"
#include "tobrin/platform/machine.h"
#include "tobrin/platform/volume_info.h"

namespace tobrin::dfr {
namespace {

// "C:   NTFS   24.00 MB   TOBRIN   (/dev/sdb#1)"
QString DriveText(const platform::Volume& volume, const platform::VolumeDescription& d) {
    QString text =
        QStringLiteral("%1:   %2   %3")
            .arg(QChar::fromLatin1(volume.letter))
            .arg(QString::fromStdString(d.file_system))
            .arg(QString::fromStdString(shell::FormatFileSize(static_cast<std::int64_t>(d.size))));
    // The quoted label is added only when the volume has one. Without it, the text goes straight
    // from the size to the device in parentheses.
    if (!d.label.empty()) text += QStringLiteral("   \"%1\"").arg(shell::ToQString(d.label));
    return text + QStringLiteral("   (%1)").arg(QString::fromStdString(d.device));
}

}  // namespace

QWidget* NewVolumeRow(QComboBox*& chooser) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(shell::skin::kSpacing);
    auto* label = scan::Heading(QStringLiteral("Selected Volume Information:"));
    chooser = new QComboBox;
    chooser->setObjectName(QStringLiteral("CBox_Tobrin_DFR_SelVolume"));
    chooser->setAccessibleName(QStringLiteral("Selected Volume"));
    chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // As the label's buddy, the chooser receives focus when the label's mnemonic is used.
    label->setBuddy(chooser);
    layout->addWidget(label);
    // Stretch 1 lets the chooser take the row's spare width while the label keeps its own.
    layout->addWidget(chooser, 1);
    return row;
}

void FillVolumeChooser(QComboBox& chooser) {
    // Clearing first lets the chooser be filled again, for example after the disks change, without
    // repeating entries.
    chooser.clear();
    // Shown when the list stays empty; Scan then says why.
    chooser.setPlaceholderText(QStringLiteral("No volume Tobrin reads was found"));
    const platform::Machine& machine = platform::machine();
    for (const platform::Volume& volume : machine.volumes) {
        chooser.addItem(shell::skin::Icon(QStringLiteral("icon-drive")),
                        DriveText(volume, platform::describe_volume(machine, volume)),
                        QChar::fromLatin1(volume.letter));
    }
    const int c = chooser.findData(QChar(u'C'));
    // findData gives -1 when no item is C. For volumes D and C, c is 1 and C is selected. For D
    // and E, max(-1, 0) selects D. With no volumes, the index is -1, which leaves the placeholder
    // shown.
    chooser.setCurrentIndex(std::max(c, chooser.count() > 0 ? 0 : -1));
}

QString NoVolumeText() {
    const platform::Machine& machine = platform::machine();
    // With no disk at all, the message asks for a disk image or device instead of naming disks.
    if (machine.disks.empty()) {
        return QStringLiteral(
            "Tobrin has no disk to read. Start it with --disk and the path of a disk image or "
            "a block device.");
    }
    QString text = QStringLiteral(
        "No volume with a file system Tobrin reads (NTFS, FAT32 or FAT16) was found on ");
    // A single disk is named inline and ends with a period; several disks each go on their own
    // indented line.
    if (machine.disks.size() == 1) {
        text += QString::fromStdString(machine.disks.front().path) + u'.';
    } else {
        text += QStringLiteral("these disks:");
        for (const platform::Disk& disk : machine.disks) {
            text += QStringLiteral("\n    ") + QString::fromStdString(disk.path);
        }
    }
    // Each disk's partition-table problem is appended under its path; disks with no recorded
    // problem add nothing.
    for (const platform::Disk& disk : machine.disks) {
        if (disk.table_problem.empty()) continue;
        text +=
            QStringLiteral("\n\n%1: %2")
                .arg(QString::fromStdString(disk.path), QString::fromStdString(disk.table_problem));
    }
    return text + QStringLiteral(
                      "\n\nTo look for files on a partition that no longer opens as a volume, "
                      "use Ultimate Recovery in the main window.");
}

}  // namespace tobrin::dfr
