// Drives the deleted-file and e-mail windows in tests the way a person does:
// controls found by their accessible names, scans run to their end.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <string_view>
#include <vector>

#include "scan_window.h"
#include "shared_functions.h"
#include "tobrin/platform/machine.h"

namespace tobrin::dfr::driver {

constexpr int kWait = 20000;  // ms; a bound on waiting, not a timing check

// Makes the disk image at `path` the machine's only disk.
inline void UseDiskAt(const std::string& path) {
    platform::DiskSource source;
    source.path = path;
    ASSERT_TRUE(platform::use_disks({source}).empty()) << path;
}

inline std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    shell::SplitFields(line, shell::kFieldCount, fields);
    return fields;
}

inline QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// A control of `window` by accessible name; of several ("Cancel"), the one shown.
template <typename Widget = QAbstractButton>
Widget* Control(QWidget& window, const QString& name) {
    Widget* hidden = nullptr;
    for (Widget* widget : window.findChildren<Widget*>()) {
        if (widget->accessibleName() != name) continue;
        if (widget->isVisible()) return widget;
        hidden = widget;
    }
    return hidden;
}

inline void Press(QWidget& window, const QString& name) {
    auto* button = Control(window, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
}

// Presses Scan and waits for the results page.
inline void ScanAndWait(scan::ScanWindow& window) {
    QSignalSpy finished(&window, &scan::ScanWindow::scanFinished);
    Press(window, QStringLiteral("Scan"));
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kWait));
    ASSERT_EQ(window.page(), scan::ScanWindow::SET_C);
}

}  // namespace tobrin::dfr::driver
