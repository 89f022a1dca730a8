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
    label->setBuddy(chooser);
    layout->addWidget(label);
    layout->addWidget(chooser, 1);
    return row;
}

void FillVolumeChooser(QComboBox& chooser) {
    chooser.clear();
    const platform::Machine& machine = platform::machine();
    for (const platform::Volume& volume : machine.volumes) {
        chooser.addItem(shell::skin::Icon(QStringLiteral("icon-drive")),
                        DriveText(volume, platform::describe_volume(machine, volume)),
                        QChar::fromLatin1(volume.letter));
    }
    const int c = chooser.findData(QChar(u'C'));
    chooser.setCurrentIndex(std::max(c, chooser.count() > 0 ? 0 : -1));
}

}  // namespace tobrin::dfr
