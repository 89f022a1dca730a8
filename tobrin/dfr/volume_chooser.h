// The drive chooser of the deleted-file and e-mail windows' first pages.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace tobrin::dfr {

// "Selected Volume Information:" and its chooser, in a row of their own for the
// page's layout; the chooser (object name "CBox_Tobrin_DFR_SelVolume",
// accessible name "Selected Volume") is set in `chooser`.
QWidget* NewVolumeRow(QComboBox*& chooser);

// Lists the machine's volumes, each with its letter as data ("C"), and selects C,
// else the first volume.
void FillVolumeChooser(QComboBox& chooser);

// What Scan says when the chooser is empty: no volume on the machine's disks holds a
// file system the volume engine reads; names the disks and why their tables show
// nothing, where known.
QString NoVolumeText();

}  // namespace tobrin::dfr
