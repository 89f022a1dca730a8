// main() of the desktop program's GoogleTest binaries: one application in the
// skin's look for the whole run, on the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include "skin/skin.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tobrin::shell::skin::Apply(app);
    return RUN_ALL_TESTS();
}
