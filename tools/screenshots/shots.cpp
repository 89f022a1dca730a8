#include "shots.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QApplication>
#include <QGridLayout>

#include "forms.h"
#include "raw/raw_windows.h"
#include "sf/search_window.h"
#include "skin/picture_button.h"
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
    gallery = new shell::SkinnedWindow({QStringLiteral("Skin"), {800, 480},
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
        {"deleted-files", [&f] { return f.Form_Tobrin_DFR; }},
        {"recover-files", [&f] { return f.Form_Tobirn_DFR_Recover; }},
        {"initializing", [&f] { return f.Form_Tobirn_Init_Scan; }},
        {"email", [&f] { return f.Form_Tobrin_DFR_Email; }},
    };
}

}  // namespace tobrin::screenshots
