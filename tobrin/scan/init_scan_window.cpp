/*
 * Fills the waiting window with the initialising title, heading and text, ticking every kTick.
 */
#include "init_scan_window.h"

namespace tobrin::scan {

TForm_Tobirn_Init_Scan::TForm_Tobirn_Init_Scan(QWidget* parent)
    : WaitingWindow(
          {.title = QStringLiteral("Initializing"),
           .heading = QStringLiteral("Initializing"),
           .text = QStringLiteral("Partition information for scan is being initialized.")},
          kTick, parent) {}

}  // namespace tobrin::scan
