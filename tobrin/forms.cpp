#include "forms.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <memory>

#include "dfr/dfr_window.h"
#include "dfr/email_windows.h"
#include "raw/raw_windows.h"
#include "scan/init_scan_window.h"
#include "scan/recover_window.h"
#include "scan/scan_window.h"
#include "sf/search_window.h"
#include "vf/view_file_windows.h"
#include "windows/about_window.h"
#include "windows/main_window.h"
#include "windows/scan_mode_window.h"

namespace tobrin {
namespace {

Forms g_forms;

// The deleted-file window shows the type selection the scan-mode window chose.
void ShowDeletedFileWindow(int page) {
    g_forms.Form_Tobrin_DFR->SetTypeSelectionPage(page);
    g_forms.Form_Tobrin_DFR->show();
}

template <typename Window>
Window* Record(const QString& class_name, Window* window) {
    g_forms.created.emplace_back(class_name, window);
    return window;
}

// Windows 5 to 15, in order; each created by its own step.
std::vector<std::function<void()>> LaterWindows() {
    Forms& f = g_forms;
    QWidget* main = f.Form_Tobirn_PGUI;
    return {
        [&f, main] {
            f.Form_Tobrin_RAW = Record("TForm_Tobrin_RAW", new raw::TForm_Tobrin_RAW(main));
        },
        [&f, main] {
            f.Form_Tobirn_RAW_Recover =
                Record("TForm_Tobirn_RAW_Recover", new scan::TForm_Tobirn_RAW_Recover(main));
        },
        [&f, main] {
            f.Form_Tobrin_DFR = Record("TForm_Tobrin_DFR", new dfr::TForm_Tobrin_DFR(main));
        },
        [&f, main] {
            f.Form_Tobirn_DFR_Recover =
                Record("TForm_Tobirn_DFR_Recover", new scan::TForm_Tobirn_DFR_Recover(main));
        },
        [&f, main] {
            f.Form_Tobirn_Init_Scan =
                Record("TForm_Tobirn_Init_Scan", new scan::TForm_Tobirn_Init_Scan(main));
        },
        [&f, main] { f.Form_Tobrin_VF = Record("TForm_Tobrin_VF", new vf::TForm_Tobrin_VF(main)); },
        [&f, main] {
            f.Form_Tobirn_Init_ViewFile =
                Record("TForm_Tobirn_Init_ViewFile", new vf::TForm_Tobirn_Init_ViewFile(main));
        },
        [&f, main] {
            f.Form_Tobrin_DFR_SelType =
                Record("TForm_Tobrin_DFR_SelType", new shell::TForm_Tobrin_DFR_SelType(main));
        },
        [&f, main] {
            f.Form_Tobrin_RAW_Start =
                Record("TForm_Tobrin_RAW_Start", new raw::TForm_Tobrin_RAW_Start(main));
        },
        [&f, main] {
            f.Form_Tobrin_DFR_Email =
                Record("TForm_Tobrin_DFR_Email", new dfr::TForm_Tobrin_DFR_Email(main));
        },
        [&f, main] {
            f.Form_Tobrin_About = Record("TForm_Tobrin_About", new shell::TForm_Tobrin_About(main));
        },
    };
}

// The raw workflow: start window, raw window, its recovery, preview and search.
void WireRawWorkflow() {
    Forms& f = g_forms;
    raw::TForm_Tobrin_RAW* raw_window = f.Form_Tobrin_RAW;
    // Shown and made active, so that the keyboard carries on in it.
    QObject::connect(f.Form_Tobrin_RAW_Start, &raw::TForm_Tobrin_RAW_Start::goScanClicked,
                     raw_window, [raw_window] {
                         raw_window->show();
                         raw_window->raise();
                         raw_window->activateWindow();
                     });
    raw_window->SetInitWindow(f.Form_Tobirn_Init_Scan);
    raw_window->SetRecoveryWindow(f.Form_Tobirn_RAW_Recover);
}

// The windows talk to each other only through these connections.
void Wire() {
    Forms& f = g_forms;
    shell::TForm_Tobirn_PGUI* main = f.Form_Tobirn_PGUI;
    QObject::connect(main, &shell::TForm_Tobirn_PGUI::deletedFileRecoveryClicked,
                     f.Form_Tobrin_DFR_SelType, &QDialog::open);
    QObject::connect(main, &shell::TForm_Tobirn_PGUI::ultimateRecoveryClicked,
                     f.Form_Tobrin_RAW_Start, &QDialog::open);
    QObject::connect(main, &shell::TForm_Tobirn_PGUI::emailRecoveryClicked,
                     f.Form_Tobrin_DFR_EMAIL_Start, &QDialog::open);
    QObject::connect(main, &shell::TForm_Tobirn_PGUI::aboutClicked, f.Form_Tobrin_About,
                     &QDialog::open);
    QObject::connect(f.Form_Tobrin_DFR_SelType, &shell::TForm_Tobrin_DFR_SelType::typePageChosen,
                     main, &ShowDeletedFileWindow);
    dfr::TForm_Tobrin_DFR* deleted = f.Form_Tobrin_DFR;
    deleted->SetInitWindow(f.Form_Tobirn_Init_Scan);
    deleted->SetRecoveryWindow(f.Form_Tobirn_DFR_Recover);
    // The e-mail workflow: its start window, then its scan window, whose recovery is
    // the deleted-file window's. Its initialising window is its own, so that both
    // windows can open their volumes at once.
    dfr::TForm_Tobrin_DFR_Email* email = f.Form_Tobrin_DFR_Email;
    QObject::connect(f.Form_Tobrin_DFR_EMAIL_Start,
                     &dfr::TForm_Tobrin_DFR_EMAIL_Start::goScanClicked, email, &QWidget::show);
    email->SetRecoveryWindow(f.Form_Tobirn_DFR_Recover);
    // Preview and Search in any scan window (deleted-file, raw, e-mail) open the one
    // preview window on the chosen file, read through that window's scan, and the one
    // search window over that window's results.
    f.Form_Tobrin_VF->SetLoadingWindow(f.Form_Tobirn_Init_ViewFile);
    for (auto* results : main->findChildren<scan::ScanWindow*>(Qt::FindDirectChildrenOnly)) {
        QObject::connect(results, &scan::ScanWindow::previewRequested, f.Form_Tobrin_VF,
                         &vf::TForm_Tobrin_VF::Preview);
        QObject::connect(results, &scan::ScanWindow::searchRequested, f.Form_Tobrin_SF,
                         &sf::TForm_Tobrin_SF::Open);
    }
    WireRawWorkflow();
    // The program ends with its main window, whatever other window is still open.
    // Not through quit(), which first closes every window: a window that asks before
    // it closes (the recovery window while it writes) would ask with the main window
    // gone, and its answer could not keep the program.
    QObject::connect(
        main, &shell::TForm_Tobirn_PGUI::closed, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
}

// Carries the start-up on from one turn of the event loop to the next.
class StartUpSequence : public QObject {
  public:
    StartUpSequence(std::chrono::milliseconds pause, std::function<void()> main_shown)
        : QObject(g_forms.Form_Tobirn_PGUI),
          steps_(LaterWindows()),
          pause_(pause),
          main_shown_(std::move(main_shown)) {}

    void Next() {
        if (next_ < steps_.size()) {
            steps_[next_++]();
            if (g_forms.Form_Tobrin_Start) g_forms.Form_Tobrin_Start->Advance();
            QTimer::singleShot(0, this, &StartUpSequence::Next);
            return;
        }
        Wire();
        QTimer::singleShot(pause_, this, &StartUpSequence::ShowMain);
    }

  private:
    void ShowMain() {
        shell::TForm_Tobirn_PGUI* main = g_forms.Form_Tobirn_PGUI;
        main->show();
        main->raise();
        main->activateWindow();
        if (main_shown_) main_shown_();
        deleteLater();
    }

    std::vector<std::function<void()>> steps_;
    std::size_t next_ = 0;
    std::chrono::milliseconds pause_;
    std::function<void()> main_shown_;
};

}  // namespace

Forms& forms() {
    return g_forms;
}

void StartUp(std::chrono::milliseconds pause, std::function<void()> main_shown) {
    // Only the main window's close ends the program (see Wire).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Forms& f = g_forms;
    f.Form_Tobirn_PGUI = Record("TForm_Tobirn_PGUI", new shell::TForm_Tobirn_PGUI);
    f.Form_Tobrin_DFR_EMAIL_Start = Record(
        "TForm_Tobrin_DFR_EMAIL_Start", new dfr::TForm_Tobrin_DFR_EMAIL_Start(f.Form_Tobirn_PGUI));
    f.Form_Tobrin_SF = Record("TForm_Tobrin_SF", new sf::TForm_Tobrin_SF(f.Form_Tobirn_PGUI));

    auto* splash = Record("TForm_Tobrin_Start", new shell::TForm_Tobrin_Start);
    f.Form_Tobrin_Start = splash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    // The splash goes as the main window appears.
    QObject::connect(f.Form_Tobirn_PGUI, &shell::TForm_Tobirn_PGUI::firstShown, splash,
                     &QWidget::close);
    splash->show();
    splash->repaint();
    splash->Advance();

    auto* sequence = new StartUpSequence(pause, std::move(main_shown));
    QTimer::singleShot(0, sequence, [sequence] { sequence->Next(); });
}

void DestroyForms() {
    delete g_forms.Form_Tobrin_Start.data();
    delete g_forms.Form_Tobirn_PGUI;
    g_forms = Forms{};
}

}  // namespace tobrin
