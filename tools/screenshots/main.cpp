// tobrin-screenshots OUTDIR [--scale 1|2] [--disk PATH]...: starts the desktop program
// on the offscreen platform and saves one PNG per row of the table of shots, named
// NAME.png at scale 1 and NAME@2x.png at scale 2.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms.h"
#include "shots.h"
#include "skin/skin.h"
#include "windows/main_window.h"
#include "tobrin/platform/machine.h"

namespace {

// Lets layouts, timers and painting settle for a moment.
void Settle(int ms) {
    // A local loop that the timer quits after `ms`, so pending events run meanwhile.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int Usage() {
    std::fputs("usage: tobrin-screenshots OUTDIR [--scale 1|2] [--disk PATH]...\n", stderr);
    // Status 2 marks a usage error, as does the disk-argument error below.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    int scale = 1;
    std::vector<std::string> disks;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // Every option takes a value, so an option in last place is a usage error; a lone word in
        // last place also ends here.
        if (i + 1 == argc) return Usage();
        if (argument == "--scale") {
            // atoi gives 0 for text that is not a number, which the scale check below rejects.
            scale = std::atoi(argv[++i]);
        } else if (argument == "--disk") {
            disks.emplace_back(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (scale != 1 && scale != 2) return Usage();
    // Set before QApplication is built, which is when Qt reads them.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));

    QApplication app(argc, argv);
    tobrin::shell::skin::Apply(app);
    std::string usage_error;
    // Errors about disks are printed but do not stop the run; only usage_error does.
    for (const auto& error : tobrin::platform::use_disk_arguments(disks, usage_error)) {
        std::fprintf(stderr, "tobrin-screenshots: %s\n", error.message.c_str());
    }
    if (!usage_error.empty()) {
        std::fprintf(stderr, "tobrin-screenshots: %s\n", usage_error.c_str());
        return 2;
    }
    QDir().mkpath(out_dir);

    QEventLoop started;
    // Shots wait until StartUp calls back, with no start-up delay.
    tobrin::StartUp(std::chrono::milliseconds(0), [&started] { started.quit(); });
    started.exec();

    const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png");
    int failures = 0;
    for (const tobrin::screenshots::Shot& shot : tobrin::screenshots::Shots()) {
        QWidget* window = shot.prepare();
        if (!window) {
            std::fprintf(stderr, "tobrin-screenshots: no window for %s\n", qPrintable(shot.name));
            ++failures;
            continue;
        }
        window->show();
        Settle(50);
        const QString path = QDir(out_dir).filePath(shot.name + suffix);
        // grab renders the window into a pixmap; save picks PNG from the file suffix.
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "tobrin-screenshots: cannot write %s\n", qPrintable(path));
            ++failures;
        }
        // Hiding follows the grab, so a shot's window is hidden before the next row's prepare
        // runs; the main window is left shown.
        if (window != tobrin::forms().Form_Tobirn_PGUI) window->hide();
    }
    tobrin::DestroyForms();
    // Status 1 if any shot had no window or could not be written.
    return failures == 0 ? 0 : 1;
}
