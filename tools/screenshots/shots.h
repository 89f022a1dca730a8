// The table of screenshots: one row per window and page of the desktop program.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace tobrin::screenshots {

struct Shot {
    QString name;  // file name without ".png"
    // Brings the program into the state to show and returns the window to grab;
    // runs with the program started on the disks of the command line.
    std::function<QWidget*()> prepare;
};

std::vector<Shot> Shots();

}  // namespace tobrin::screenshots
