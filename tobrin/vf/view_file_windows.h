// The preview of a found file, "Tobrin For ViewFile", and its loading window.
// A scan window hands the preview a request (the scan's FileSource, the file's
// index and name); one worker copies the file's bytes into the work file while
// the loading window shows, then the window shows the work file as text,
// picture, hex dump or page. Switching views renames the one work file in the
// preview's own directory and never asks the engine again.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "scan_window.h"
#include "waiting_window.h"
#include "skin/skinned_window.h"
#include "work_file.h"

class QLabel;
class QStackedWidget;

namespace tobrin::shell {
class PictureButton;
}  // namespace tobrin::shell

namespace tobrin::vf {

class DetailedView;
class HexView;
class ImageView;
class TextView;
class Thread_Recovery_VF_ViewFile;

// "View file loading": shown modally while the file is read. Closed by the user
// (Escape, its close button) it is rejected, and the preview is given up; closed
// because the loading is over it is accepted.
class TForm_Tobirn_Init_ViewFile : public scan::WaitingWindow {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kTick{500};

    explicit TForm_Tobirn_Init_ViewFile(QWidget* parent = nullptr);
};

class TForm_Tobrin_VF : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    enum class View { none, text, image, hex, detailed };
    // How long closing waits for another holder to let go of the work file.
    static constexpr std::chrono::milliseconds kCloseWait{2000};
    static constexpr std::chrono::milliseconds kClosePoll{50};

    explicit TForm_Tobrin_VF(QWidget* parent = nullptr);
    // Waits for a worker that still reads (a preview closed while loading).
    ~TForm_Tobrin_VF() override;

    // Opens the window modally on the file of `request`: the loading window shows
    // until its bytes are in the work file, then the view its kind opens in.
    void Preview(const scan::PreviewRequest& request);

    // The loading window this window shows; its own unless the composition root
    // hands it one.
    TForm_Tobirn_Init_ViewFile* loadingWindow();
    void SetLoadingWindow(TForm_Tobirn_Init_ViewFile* window);

    bool loading() const { return loading_; }
    View view() const { return view_; }
    const shell::WorkFile& workFile() const { return work_file_; }

  signals:
    // A view shows the file (after the loading, and after each view button).
    void viewShown(View view);

  public slots:
    void done(int result) override;

  private:
    void BuildBody();
    void ShowView(View view);
    void LoadingClosed(int result);
    QByteArray ReadWorkFile() const;
    void ClearViews();
    void PollWorkFile();
    void FinishClosing(bool restore_base_name);

    TextView* text_view_ = nullptr;
    ImageView* image_view_ = nullptr;
    HexView* hex_view_ = nullptr;
    DetailedView* detailed_view_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QLabel* name_label_ = nullptr;
    QLabel* page_note_ = nullptr;
    TForm_Tobirn_Init_ViewFile* loading_window_ = nullptr;

    scan::PreviewRequest request_;
    std::unique_ptr<Thread_Recovery_VF_ViewFile> worker_;
    shell::WorkFile work_file_;
    bool loading_ = false;
    bool image_ = false;
    View view_ = View::none;
    // Closing: the wait for the work file, polled without holding the event loop.
    bool closing_ = false;
    int close_result_ = 0;
    QTimer close_poll_;
    QElapsedTimer close_clock_;
};

}  // namespace tobrin::vf
