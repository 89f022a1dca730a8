// Driving the whole program in its tests: its buttons by accessible name, and its
// event loop until the program ends.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace tobrin::testing {

// The visible button of `window` named `name`.
inline QAbstractButton* Button(QWidget* window, const QString& name) {
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == name && button->isVisible()) return button;
    }
    ADD_FAILURE() << "no button " << name.toStdString();
    return nullptr;
}

// Runs the event loop until the program quits; should it not, ends it with status 99.
inline int ExecUntilQuit() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    return QApplication::exec();
}

}  // namespace tobrin::testing
