#include "shots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "dfr/dfr_window.h"
#include "dfr/email_windows.h"
#include "forms.h"
#include "raw/raw_windows.h"
#include "scan/init_scan_window.h"
#include "scan/recover_window.h"
#include "scan/scan_workers.h"
#include "sf/search_window.h"
#include "shared_functions.h"
#include "skin/picture_button.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/renamed_image.h"
#include "vf/view_file_windows.h"
#include "windows/about_window.h"
#include "windows/main_window.h"
#include "windows/scan_mode_window.h"
#include "windows/splash_window.h"

namespace tobrin::screenshots {
namespace {

// Puts the pointer over the main window's mode tile named `caption`.
QWidget* MainWithPointerOver(const QString& caption) {
    QWidget* main = forms().Form_Tobirn_PGUI;
    for (auto* tile : main->findChildren<shell::PictureButton*>()) {
        if (tile->text() != caption) continue;
        QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
        QApplication::sendEvent(tile, &enter);
    }
    return main;
}

QWidget* MainAtRest() {
    for (auto* tile : forms().Form_Tobirn_PGUI->findChildren<shell::PictureButton*>()) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tile, &leave);
    }
    return forms().Form_Tobirn_PGUI;
}

// Every button style in its states, for reviewing the skin itself.
QWidget* ButtonGallery() {
    static shell::SkinnedWindow* gallery = nullptr;
    if (gallery) return gallery;
    gallery = new shell::SkinnedWindow({QStringLiteral("Skin"),
                                        {800, 480},
                                        QStringLiteral("Picture buttons"),
                                        QStringLiteral("Normal, hovered, pressed, checked, "
                                                       "disabled")},
                                       forms().Form_Tobirn_PGUI);
    auto* grid = new QGridLayout(gallery->body());
    grid->setContentsMargins(32, 24, 32, 24);
    grid->setSpacing(16);
    struct Row {
        shell::ButtonStyle style;
        QString caption, picture;
    };
    const Row rows[] = {
        {shell::ButtonStyle::primary, "Scan", "icon-scan"},
        {shell::ButtonStyle::action, "Browse", "icon-browse"},
        {shell::ButtonStyle::type, "Pictures", "type-pictures"},
        {shell::ButtonStyle::tile, "Default", "scan-default"},
    };
    int row = 0;
    for (const Row& r : rows) {
        for (int state = 0; state < 5; ++state) {
            auto* button = new shell::PictureButton(r.caption, r.picture, r.style, gallery->body());
            if (r.style == shell::ButtonStyle::tile) button->setFixedSize(136, 136);
            if (state == 1) {
                QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
                QApplication::sendEvent(button, &enter);
            }
            if (state == 2) button->setDown(true);
            if (state == 3) {
                button->setCheckable(true);
                button->setChecked(true);
            }
            if (state == 4) button->setEnabled(false);
            grid->addWidget(button, row, state, Qt::AlignCenter);
        }
        ++row;
    }
    return gallery;
}

// The splash half-way through loading, as a fresh window (the start-up's is gone).
QWidget* SplashLoading() {
    static shell::TForm_Tobrin_Start* splash = nullptr;
    if (!splash) {
        splash = new shell::TForm_Tobrin_Start(forms().Form_Tobirn_PGUI);
        splash->show();
        for (int i = 0; i < 8; ++i) splash->Advance();
    }
    return splash;
}

// The recovery window with every deleted file of the demo disk's first volume checked,
// as the deleted-file window opens it. The scan lives as long as the program.
QWidget* RecoverFilesOfDemoVolume() {
    auto* window = forms().Form_Tobirn_DFR_Recover;
    static const auto session = [] {
        auto scanned = std::make_shared<scan::ScanSession>(
            "C:", scan::ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
        scan::Thread_Recovery_DFR_Scan worker(scanned, {[](auto, auto) {}, [](auto) {}, {}});
        worker.start();
        worker.Join();
        return scanned;
    }();
    std::vector<std::string> checked;
    std::vector<std::string_view> fields;
    for (const std::string_view line : session->model().MatchedLines()) {
        if (shell::SplitFields(line, 6, fields)) checked.emplace_back(fields[4]);
    }
    window->PrepareRecovery(session, [] {});
    QEventLoop built;
    QObject::connect(window, &scan::RecoverWindow::listBuilt, &built, &QEventLoop::quit);
    window->StartListBuilder(std::move(checked));
    built.exec();
    window->show();
    window->findChild<QLineEdit*>()->setText(QDir::homePath() + QStringLiteral("/Recovered files"));
    return window;
}

// The deleted-file window as the scan-mode window opens it, on type page `page`.
QWidget* DeletedFilesOnPage(int page) {
    auto* window = forms().Form_Tobrin_DFR;
    window->hide();
    window->SetTypeSelectionPage(page);
    window->show();
    return window;
}

// Serves the event loop until `done` holds.
void SpinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The scan of the demo disk's first volume held at its fourth line, so the
// scanning page shows its statistics; the next shot lets its worker go.
std::binary_semaphore g_scan_held{0};
std::binary_semaphore g_scan_resume{0};

QWidget* DeletedFilesScanning() {
    auto* window = static_cast<dfr::TForm_Tobrin_DFR*>(
        DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kDefaultTypes));
    window->SetLineHook([lines = 0](std::string_view) mutable {
        if (++lines != 4) return;
        g_scan_held.release();
        g_scan_resume.acquire();
    });
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Documents")) button->click();
    }
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Scan")) button->click();
    }
    SpinUntil([] { return g_scan_held.try_acquire(); });
    SpinUntil([window] { return !window->initWindow()->isVisible(); });
    return window;
}

// A whole scan of the demo disk's first volume, all files. The held scan of the
// shot before was let go as its window closed; its worker may now end.
QWidget* DeletedFilesResults() {
    g_scan_resume.release();
    auto* window = static_cast<dfr::TForm_Tobrin_DFR*>(
        DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kCustomTypes));
    window->SetLineHook({});
    bool finished = false;
    QObject::connect(
        window, &dfr::TForm_Tobrin_DFR::scanFinished, window, [&finished] { finished = true; },
        Qt::SingleShotConnection);
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Scan")) button->click();
    }
    SpinUntil([&finished] { return finished; });
    return window;
}

// The deleted-file window's first page with a type group chosen: its button shows checked.
QWidget* DeletedFilesDocumentsChosen() {
    auto* window = DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kDefaultTypes);
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Documents")) button->click();
    }
    return window;
}

// The demo disk holds no mail. For the e-mail window's pages the disk becomes a
// copy of it whose deleted documents took mail names in place (the same bytes
// under other names), so the scan lists real lines; these are the table's last
// shots, as they leave the copy in place of the command line's disk.
void UseDemoDiskWithMail() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string demo = platform::machine().disks.front().path;
    std::ifstream in(demo, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tobrin::testing::rename_in_image(image, "Budget 2009.doc", "Budget 2009.pst");
    tobrin::testing::rename_in_image(image, "to Carol.doc", "to Carol.msg");
    const std::string copy =
        QDir::temp().filePath(QStringLiteral("demo-with-mail.img")).toStdString();
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << image;
    platform::DiskSource source;
    source.path = copy;
    platform::use_disks({source});
}

QWidget* EmailFirstPage() {
    UseDemoDiskWithMail();
    auto* window = forms().Form_Tobrin_DFR_Email;
    window->hide();
    window->show();
    return window;
}

QWidget* EmailResults() {
    auto* window = static_cast<dfr::TForm_Tobrin_DFR_Email*>(EmailFirstPage());
    bool finished = false;
    QObject::connect(
        window, &scan::ScanWindow::scanFinished, window, [&finished] { finished = true; },
        Qt::SingleShotConnection);
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Scan")) button->click();
    }
    SpinUntil([&finished] { return finished; });
    return window;
}

QWidget* Initializing() {
    auto* window = forms().Form_Tobirn_Init_Scan;
    window->Start([] { return false; });
    return window;
}

}  // namespace

std::vector<Shot> Shots() {
    const Forms& f = forms();
    return {
        {"splash", SplashLoading},
        {"main", MainAtRest},
        {"main-deleted-tip", [] { return MainWithPointerOver("Deleted File Recovery"); }},
        {"scan-mode", [&f] { return f.Form_Tobrin_DFR_SelType; }},
        {"about", [&f] { return f.Form_Tobrin_About; }},
        {"raw-start", [&f] { return f.Form_Tobrin_RAW_Start; }},
        {"raw", [&f] { return f.Form_Tobrin_RAW; }},
        {"raw-recover", [&f] { return f.Form_Tobirn_RAW_Recover; }},
        {"view-file", [&f] { return f.Form_Tobrin_VF; }},
        {"view-file-loading", [&f] { return f.Form_Tobirn_Init_ViewFile; }},
        {"search", [&f] { return f.Form_Tobrin_SF; }},
        {"skin-buttons", ButtonGallery},
        // Windows of the deleted-file and e-mail workflows: their branches add their pages.
        {"email-start", [&f] { return f.Form_Tobrin_DFR_EMAIL_Start; }},
        {"deleted-files", [] { return DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kDefaultTypes); }},
        {"deleted-files-custom",
         [] { return DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kCustomTypes); }},
        {"deleted-files-documents", DeletedFilesDocumentsChosen},
        {"deleted-files-scanning", DeletedFilesScanning},
        {"deleted-files-results", DeletedFilesResults},
        {"recover-files", RecoverFilesOfDemoVolume},
        {"initializing", Initializing},
        {"email", EmailFirstPage},
        {"email-results", EmailResults},
    };
}

}  // namespace tobrin::screenshots
