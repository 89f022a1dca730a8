// tobrin: the desktop program.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "forms.h"
#include "prompts.h"
#include "skin/skin.h"
#include "tobrin/platform/machine.h"
#include "windows/main_window.h"

// Parses the command line, then either prints the usage and stops with status 0 for help, or stops
// with status 2 for a bad argument or disk. Otherwise it applies the skin, starts the windows with
// a one-second splash pause and runs the event loop. Disk problems that do not stop the program
// are reported over the main window once it shows. Every window is deleted after the loop ends,
// and the loop's status is returned.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tobrin"));

    std::vector<std::string> texts;
    // Skips the program's own name; each remaining argument is passed on in the local 8-bit
    // encoding.
    for (const QString& argument : QApplication::arguments().mid(1)) {
        texts.push_back(argument.toLocal8Bit().toStdString());
    }
    // The views point into texts, which outlives every use of the parsed line in this function.
    const std::vector<std::string_view> arguments(texts.begin(), texts.end());
    const tobrin::CommandLine line = tobrin::ParseCommandLine(arguments);
    if (line.help) {
        std::fputs(tobrin::kUsage.data(), stdout);
        return 0;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "tobrin: %s\n%s", line.error.c_str(), tobrin::kUsage.data());
        return 2;
    }
    std::string usage_error;
    // Only usage_error ends the program here; the returned disk errors become the message shown
    // later.
    const auto disk_errors = tobrin::platform::use_disk_arguments(line.disks, usage_error);
    if (!usage_error.empty()) {
        std::fprintf(stderr, "tobrin: %s\n%s", usage_error.c_str(), tobrin::kUsage.data());
        return 2;
    }

    tobrin::shell::skin::Apply(app);
    const QString problems = tobrin::DiskProblemMessage(disk_errors);
    tobrin::StartUp(std::chrono::milliseconds(1000), [problems] {
        if (problems.isEmpty()) return;
        // Told once, over the main window, after it has appeared.
        QTimer::singleShot(0, [problems] {
            tobrin::shell::prompts().Inform(tobrin::forms().Form_Tobirn_PGUI, problems,
                                            QStringLiteral("Tobrin"));
        });
    });
    const int status = app.exec();
    // Runs after the loop has ended, so no window is deleted while events still reach it.
    tobrin::DestroyForms();
    return status;
}
