// The composition root of the desktop program: every window, created once at start-up
// in a fixed order while the splash shows, then wired together by signals.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "windows/splash_window.h"

namespace tobrin {

namespace shell {
class SkinnedWindow;
class TForm_Tobirn_PGUI;
class TForm_Tobrin_DFR_SelType;
class TForm_Tobrin_About;
}  // namespace shell
namespace scan {
class TForm_Tobirn_DFR_Recover;
class TForm_Tobirn_Init_Scan;
class TForm_Tobirn_RAW_Recover;
}  // namespace scan
namespace dfr {
class TForm_Tobrin_DFR;
class TForm_Tobrin_DFR_EMAIL_Start;
class TForm_Tobrin_DFR_Email;
}  // namespace dfr
namespace raw {
class TForm_Tobrin_RAW;
class TForm_Tobrin_RAW_Start;
}  // namespace raw
namespace vf {
class TForm_Tobrin_VF;
class TForm_Tobirn_Init_ViewFile;
}  // namespace vf
namespace sf {
class TForm_Tobrin_SF;
}  // namespace sf

// One pointer per window, named after its class, numbered in creation order. The
// main window owns the others; the splash lives only through the start-up.
struct Forms {
    shell::TForm_Tobirn_PGUI* Form_Tobirn_PGUI = nullptr;                 // 1
    dfr::TForm_Tobrin_DFR_EMAIL_Start* Form_Tobrin_DFR_EMAIL_Start = nullptr;  // 2
    sf::TForm_Tobrin_SF* Form_Tobrin_SF = nullptr;                        // 3
    QPointer<shell::TForm_Tobrin_Start> Form_Tobrin_Start;                // 4
    raw::TForm_Tobrin_RAW* Form_Tobrin_RAW = nullptr;                     // 5
    scan::TForm_Tobirn_RAW_Recover* Form_Tobirn_RAW_Recover = nullptr;    // 6
    dfr::TForm_Tobrin_DFR* Form_Tobrin_DFR = nullptr;                      // 7
    scan::TForm_Tobirn_DFR_Recover* Form_Tobirn_DFR_Recover = nullptr;    // 8
    scan::TForm_Tobirn_Init_Scan* Form_Tobirn_Init_Scan = nullptr;         // 9
    vf::TForm_Tobrin_VF* Form_Tobrin_VF = nullptr;                        // 10
    vf::TForm_Tobirn_Init_ViewFile* Form_Tobirn_Init_ViewFile = nullptr;  // 11
    shell::TForm_Tobrin_DFR_SelType* Form_Tobrin_DFR_SelType = nullptr;   // 12
    raw::TForm_Tobrin_RAW_Start* Form_Tobrin_RAW_Start = nullptr;         // 13
    dfr::TForm_Tobrin_DFR_Email* Form_Tobrin_DFR_Email = nullptr;          // 14
    shell::TForm_Tobrin_About* Form_Tobrin_About = nullptr;               // 15

    // Every window by class name, in the order it was created.
    std::vector<std::pair<QString, QWidget*>> created;
};

// The windows of the running program.
Forms& forms();

// Starts the program: creates windows 1 to 3, shows the splash, then creates
// windows 5 to 15 one per turn of the event loop (so that the splash paints and
// fades meanwhile), advancing its load bar after each; after `pause` shows the main
// window, and the splash goes. `main_shown` runs once the main window is up.
// Returns at once: the event loop carries the start-up on.
void StartUp(std::chrono::milliseconds pause, std::function<void()> main_shown);

// Deletes every window and clears forms().
void DestroyForms();

}  // namespace tobrin
