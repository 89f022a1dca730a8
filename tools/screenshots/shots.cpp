#include "shots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <fstream>
#include <iterator>
#include <semaphore>
#include <thread>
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

// A whole scan of `volume`, all files, as a scan window makes it.
std::shared_ptr<scan::ScanSession> ScanOfVolume(const std::string& volume) {
    auto scanned = std::make_shared<scan::ScanSession>(
        volume, scan::ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
    scan::Thread_Recovery_DFR_Scan worker(scanned, {[](auto, auto) {}, [](auto) {}, {}});
    worker.start();
    worker.Join();
    return scanned;
}

// `window` opened on every file of `session`, as a scan window opens it.
QWidget* RecoveryOfEveryFile(scan::RecoverWindow* window,
                             const std::shared_ptr<scan::ScanSession>& session) {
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

// The recovery window with every deleted file of the demo disk's first volume checked,
// as the deleted-file window opens it. The scan lives as long as the program.
QWidget* RecoverFilesOfDemoVolume() {
    static const auto session = ScanOfVolume("C:");
    return RecoveryOfEveryFile(forms().Form_Tobirn_DFR_Recover, session);
}

// The deleted-file window as the scan-mode window opens it, on type page `page`.
QWidget* DeletedFilesOnPage(int page) {
    auto* window = forms().Form_Tobrin_DFR;
    window->hide();
    window->SetTypeSelectionPage(page);
    window->show();
    return window;
}

// Clicks the button of `window` named `name`.
void Press(QWidget* window, const QString& name) {
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == name) button->click();
    }
}

// Serves the event loop until `done` holds.
void SpinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The preview of deleted file `name` of the preview disk (the third volume) as its
// loading leaves it, then switched to the view of the button `view`.
QWidget* PreviewOfFile(const std::string& name, const QString& view) {
    static const auto session = ScanOfVolume("E:");
    auto* window = forms().Form_Tobrin_VF;
    std::vector<std::string_view> fields;
    for (const std::string_view line : session->model().MatchedLines()) {
        if (!shell::SplitFields(line, 6, fields) || fields[0] != name) continue;
        window->Preview({session->source(), static_cast<std::uint32_t>(std::stoul(std::string(fields[4]))),
                         QString::fromStdString(name)});
        SpinUntil([window] { return window->view() != vf::TForm_Tobrin_VF::View::none; });
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == view) button->click();
        }
        return window;
    }
    return nullptr;  // no preview disk
}

QWidget* PreviewLoading() {
    auto* window = forms().Form_Tobirn_Init_ViewFile;
    window->Start(nullptr, [] { return false; });
    return window;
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
    Press(window, QStringLiteral("Documents"));
    Press(window, QStringLiteral("Scan"));
    SpinUntil([] { return g_scan_held.try_acquire(); });
    SpinUntil([window] { return !window->initWindow()->isVisible(); });
    return window;
}

// A whole scan of the demo disk's first volume, all files.
QWidget* ScanDemoVolume() {
    auto* window = static_cast<dfr::TForm_Tobrin_DFR*>(
        DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kCustomTypes));
    window->SetLineHook({});
    bool finished = false;
    QObject::connect(
        window, &dfr::TForm_Tobrin_DFR::scanFinished, window, [&finished] { finished = true; },
        Qt::SingleShotConnection);
    Press(window, QStringLiteral("Scan"));
    SpinUntil([&finished] { return finished; });
    return window;
}

// The held scan of the shot before was let go as its window closed; its worker
// may now end.
QWidget* DeletedFilesResults() {
    g_scan_resume.release();
    return ScanDemoVolume();
}

// The search window as Search on the demo volume's results opens it, `name` typed.
sf::TForm_Tobrin_SF* SearchOpened(const QString& name) {
    Press(ScanDemoVolume(), QStringLiteral("Search"));
    auto* window = forms().Form_Tobrin_SF;
    window->findChild<QLineEdit*>(QStringLiteral("Edit_SF_SearchFileName"))->setText(name);
    return window;
}

// A search held before its fifth line, each line before it handed over on its own;
// the next shot lets its worker go.
std::binary_semaphore g_search_held{0};
std::binary_semaphore g_search_resume{0};

QWidget* SearchRunning() {
    sf::TForm_Tobrin_SF* window = SearchOpened(QStringLiteral(".doc"));
    window->SetLineHook([lines = 0](std::string_view) mutable {
        std::this_thread::sleep_for(sf::Thread_Recovery_SF_SearchFile::kHandOverInterval * 2);
        if (++lines != 5) return;
        g_search_held.release();
        g_search_resume.acquire();
    });
    Press(window, QStringLiteral("Search"));
    SpinUntil([] { return g_search_held.try_acquire(); });
    return window;
}

// The deleted-file window's list after a search: only the hits, checked.
QWidget* SearchHits() {
    g_search_resume.release();
    sf::TForm_Tobrin_SF* window = SearchOpened(QStringLiteral("to "));
    window->SetLineHook({});
    Press(window, QStringLiteral("Search"));
    SpinUntil([window] { return !window->isVisible(); });
    return forms().Form_Tobrin_DFR;
}

// --- the raw workflow -------------------------------------------------------------

// The raw window with the demo disk's partition `node` chosen, as a click chooses it.
raw::TForm_Tobrin_RAW* RawWithPartition(const QString& node) {
    auto* window = forms().Form_Tobrin_RAW;
    window->show();
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("TreeView_Recovery_RAW_Volume"));
    const QModelIndexList found = tree->model()->match(
        tree->model()->index(0, 0), Qt::DisplayRole, node, 1, Qt::MatchRecursive);
    if (!found.isEmpty()) tree->setCurrentIndex(found.first());
    return window;
}

void PressScan(QWidget* window) {
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Scan") && button->isVisible()) {
            button->click();
        }
    }
}

// The raw scan of the demo disk's NTFS partition held at its sixth line; the
// results shot lets its worker go.
std::binary_semaphore g_raw_scan_held{0};
std::binary_semaphore g_raw_scan_resume{0};

QWidget* RawScanning() {
    auto* window = RawWithPartition(QStringLiteral("Partition0 (C:\\)"));
    window->SetLineHook([lines = 0](std::string_view) mutable {
        if (++lines != 6) return;
        g_raw_scan_held.release();
        g_raw_scan_resume.acquire();
    });
    PressScan(window);
    SpinUntil([] { return g_raw_scan_held.try_acquire(); });
    SpinUntil([window] { return !window->initWindow()->isVisible(); });
    return window;
}

// The results of a whole raw scan of the demo disk's NTFS partition, a folder
// of it chosen.
QWidget* RawResults() {
    g_raw_scan_resume.release();
    auto* window = RawWithPartition(QStringLiteral("Partition0 (C:\\)"));
    window->SetLineHook({});
    bool finished = false;
    QObject::connect(
        window, &raw::TForm_Tobrin_RAW::scanFinished, window, [&finished] { finished = true; },
        Qt::SingleShotConnection);
    PressScan(window);
    SpinUntil([&finished] { return finished; });
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("TreeView_Tobirn_RAW_ScanedFilesList"));
    const QModelIndexList found = tree->model()->match(
        tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Holiday"), 1,
        Qt::MatchRecursive);
    if (!found.isEmpty()) {
        tree->setCurrentIndex(found.first());
        emit tree->clicked(found.first());
    }
    return window;
}

// The raw recovery window with every file of the demo disk's FAT32 partition, as
// the raw window opens it. The scan lives as long as the program.
QWidget* RawRecoverFiles() {
    static const auto session = [] {
        auto scanned = std::make_shared<scan::ScanSession>(
            "Harddisk0 Partition1 (D:\\)",
            scan::ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
        scan::Thread_Recovery_RAW_Scan worker(scanned, shell::RawEngine::Start(),
                                              {[](auto, auto) {}, [](auto) {}, {}});
        worker.start();
        worker.Join();
        return scanned;
    }();
    return RecoveryOfEveryFile(forms().Form_Tobirn_RAW_Recover, session);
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
    window->Start(nullptr, [] { return false; });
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
        {"raw", [] { return RawWithPartition(QStringLiteral("Partition1 (D:\\)")); }},
        {"raw-scanning", RawScanning},
        {"raw-results", RawResults},
        {"raw-recover", RawRecoverFiles},
        {"view-file-loading", PreviewLoading},
        {"view-file-text", [] { return PreviewOfFile("page.html", QStringLiteral("Text")); }},
        {"view-file-detailed",
         [] { return PreviewOfFile("page.html", QStringLiteral("Detailed")); }},
        {"view-file-image", [] { return PreviewOfFile("photo.JPG", QStringLiteral("Image")); }},
        {"view-file-hex", [] { return PreviewOfFile("sunset.png", QStringLiteral("Hex")); }},
        {"skin-buttons", ButtonGallery},
        // Windows of the deleted-file and e-mail workflows.
        {"email-start", [&f] { return f.Form_Tobrin_DFR_EMAIL_Start; }},
        {"deleted-files", [] { return DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kDefaultTypes); }},
        {"deleted-files-custom",
         [] { return DeletedFilesOnPage(dfr::TForm_Tobrin_DFR::kCustomTypes); }},
        {"deleted-files-documents", DeletedFilesDocumentsChosen},
        {"deleted-files-scanning", DeletedFilesScanning},
        {"deleted-files-results", DeletedFilesResults},
        {"search", [] { return SearchOpened(QStringLiteral("report")); }},
        {"search-running", SearchRunning},
        {"deleted-files-search-hits", SearchHits},
        {"recover-files", RecoverFilesOfDemoVolume},
        {"initializing", Initializing},
        {"email", EmailFirstPage},
        {"email-results", EmailResults},
    };
}

}  // namespace tobrin::screenshots
