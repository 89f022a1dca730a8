/*
 * Runs a modal preview of one found file, together with its loading window. Preview starts a
 * worker thread that copies the file into a work file in the preview folder and shows the loading
 * window until the thread finishes. LoadingClosed then picks the first view, and ShowView renames
 * the one work file to suit each view before reading it. Closing goes through done, PollWorkFile
 * and FinishClosing: it stops the worker, waits a bounded time while the work file is in use, then
 * restores the base name and clears the views. Shared flags loading_ and closing_ make view
 * switches and repeated closes no-ops while either is set.
 */
#include "view_file_windows.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "file_kind.h"
#include "file_views.h"
#include "prompts.h"
#include "skin/picture_button.h"
#include "skin/skin.h"
#include "view_file_worker.h"

namespace tobrin::vf {
namespace {

namespace skin = shell::skin;
using shell::ButtonStyle;
using shell::PictureButton;

// Decodes a local 8-bit path with QFile::decodeName. This is the reverse of the QFile::encodeName
// call ShowView uses for the image name, so a path built on disk turns back into the same QString.
QString PathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

TForm_Tobirn_Init_ViewFile::TForm_Tobirn_Init_ViewFile(QWidget* parent)
    : WaitingWindow({.title = QStringLiteral("View file loading"),
                     .heading = QStringLiteral("Loading"),
                     .text = QStringLiteral("Please wait while the data is being loaded.")},
                    kTick, parent) {}

TForm_Tobrin_VF::TForm_Tobrin_VF(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin For ViewFile"), {800, 534}, QStringLiteral("Preview"),
                     QStringLiteral("A look at a found file before it is recovered.")},
                    parent) {
    // Modal, so the window that started the preview takes no input until this one is done.
    setModal(true);
    BuildBody();
    // Drives PollWorkFile only while a close is waiting; done starts the first poll directly.
    close_poll_.setInterval(kClosePoll);
    connect(&close_poll_, &QTimer::timeout, this, &TForm_Tobrin_VF::PollWorkFile);
}

TForm_Tobrin_VF::~TForm_Tobrin_VF() = default;

void TForm_Tobrin_VF::BuildBody() {
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(2 * skin::kSpacing, 2 * skin::kSpacing, 2 * skin::kSpacing,
                               2 * skin::kSpacing);
    layout->setSpacing(skin::kSpacing);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(skin::kSpacing);
    const struct {
        QString caption, picture;
        View view;
    } kButtons[] = {{QStringLiteral("Text"), QStringLiteral("view-text"), View::text},
                    {QStringLiteral("Image"), QStringLiteral("view-image"), View::image},
                    {QStringLiteral("Hex"), QStringLiteral("view-hex"), View::hex},
                    {QStringLiteral("Detailed"), QStringLiteral("view-detailed"), View::detailed}};
    for (const auto& b : kButtons) {
        auto* button = new PictureButton(b.caption, b.picture, ButtonStyle::action);
        // Each button captures its own View value. A click never reaches ShowView directly with a
        // stale view, and ShowView itself ignores clicks during loading or closing.
        connect(button, &QPushButton::clicked, this, [this, view = b.view] { ShowView(view); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    name_label_ = new QLabel;
    name_label_->setObjectName(QStringLiteral("Label_VF_FileName"));
    skin::SetRole(*name_label_, skin::TextRole::emphasis);
    // Plain text, so a file name read from the disk is shown as written and never read as
    // rich-text markup.
    name_label_->setTextFormat(Qt::PlainText);
    buttons->addWidget(name_label_);

    text_view_ = new TextView;
    image_view_ = new ImageView;
    hex_view_ = new HexView;
    detailed_view_ = new DetailedView;
    views_ = new QStackedWidget;
    // Text view is added first; ClearViews goes back to it, so it is the page shown while nothing
    // is loaded.
    for (QWidget* view : {static_cast<QWidget*>(text_view_), static_cast<QWidget*>(image_view_),
                          static_cast<QWidget*>(hex_view_),
                          static_cast<QWidget*>(detailed_view_)}) {
        views_->addWidget(view);
    }
    // Hidden until ShowView shows the Detailed view of a file that DetailedView reports as cut.
    page_note_ = new QLabel(
        QStringLiteral("Only the first %1 KiB of this file are rendered as a page; the Text and "
                       "Hex views show all of it.")
            .arg(DetailedView::kMaxPageBytes / 1024));
    page_note_->setObjectName(QStringLiteral("Label_VF_PageNote"));
    skin::SetRole(*page_note_, skin::TextRole::muted);
    page_note_->hide();
    layout->addLayout(buttons);
    layout->addWidget(views_, 1);
    layout->addWidget(page_note_);
}

TForm_Tobirn_Init_ViewFile* TForm_Tobrin_VF::loadingWindow() {
    // Made on first use with this window as its parent, so it is created once and owned by the
    // preview.
    if (!loading_window_) SetLoadingWindow(new TForm_Tobirn_Init_ViewFile(this));
    return loading_window_;
}

void TForm_Tobrin_VF::SetLoadingWindow(TForm_Tobirn_Init_ViewFile* window) {
    // Only the current loading window may reach LoadingClosed: the old one's connections to this
    // window are dropped first.
    if (loading_window_) disconnect(loading_window_, nullptr, this, nullptr);
    loading_window_ = window;
    connect(window, &QDialog::finished, this, &TForm_Tobrin_VF::LoadingClosed);
}

void TForm_Tobrin_VF::Preview(const scan::PreviewRequest& request) {
    // A second request while a preview is showing, or one with no source, is ignored.
    if (isVisible() || !request.source) return;
    std::string error;
    const std::string directory = shell::PreviewDirectory(error);
    if (directory.empty()) {
        shell::prompts().Inform(
            parentWidget(),
            QStringLiteral("The file cannot be previewed: its work folder could not be made "
                           "(%1).")
                .arg(QString::fromStdString(error)),
            windowTitle());
        return;
    }
    // A worker left reading by a preview closed early ends first: the work file
    // has one writer at a time.
    worker_.reset();
    // A window hidden without closing may have left the work file under a view's name.
    work_file_.RestoreBaseName();
    request_ = request;
    work_file_ = shell::WorkFile(directory);
    // Whether the Image view is allowed is decided by the shown name's kind, not by the bytes
    // read.
    image_ = KindOfFile(request.name.toStdString()) == FileKind::image;
    ClearViews();
    name_label_->setText(request.name);
    loading_ = true;
    worker_ = std::make_unique<Thread_Recovery_VF_ViewFile>(request.source, request.index,
                                                            work_file_.base_path());
    // Uses the worker as the context object, so this connection goes away when the worker is
    // destroyed. Until the thread finishes, loading_ blocks ShowView.
    connect(worker_.get(), &QThread::finished, worker_.get(), [this] { loading_ = false; });
    worker_->start();
    open();
    // The loading window gets a predicate that turns true once the worker's thread has finished.
    loadingWindow()->Start(this, [this] { return !loading_; });
}

void TForm_Tobrin_VF::LoadingClosed(int result) {
    // Ignored once the preview is hidden or closing. FinishClosing rejects a still-visible loading
    // window only after the base done has hidden this one, so that reject returns here.
    if (!isVisible() || closing_) return;
    // Closed by the user: the preview is given up, even if the file was just read.
    if (result != QDialog::Accepted) {
        reject();
        return;
    }
    // A failed copy is reported with the folder path, but the first view is still shown, over
    // whatever the work file holds.
    if (!worker_->workFileReady()) {
        shell::prompts().Inform(
            this,
            QStringLiteral("The file could not be copied into the preview's work file in %1.")
                .arg(PathText(work_file_.directory())),
            windowTitle());
    }
    ShowView(image_ ? View::image : View::text);
    views_->currentWidget()->setFocus();
}

void TForm_Tobrin_VF::ShowView(View view) {
    // During loading or closing, and for Image on a file not judged to be a picture, nothing
    // changes: no rename, no view switch, no signal.
    if (loading_ || closing_ || view == View::none || (view == View::image && !image_)) return;
    switch (view) {
        case View::text:
            // Text and Detailed both use the text work file name. For example, switching from Text
            // to Detailed keeps the name ViewFile.txt.
            work_file_.RenameTo(shell::kTextWorkFileName);
            text_view_->ShowBytes(ReadWorkFile());
            views_->setCurrentWidget(text_view_);
            break;
        case View::image:
            // The image viewer is given a path rather than bytes, so the work file carries the
            // shown name for this view.
            work_file_.RenameTo(QFile::encodeName(request_.name).toStdString());
            image_view_->ShowFile(PathText(work_file_.current_path()));
            views_->setCurrentWidget(image_view_);
            break;
        case View::hex:
            // Hex goes back to the base name, such as ViewFile.tmp.
            work_file_.RestoreBaseName();
            hex_view_->SetBytes(ReadWorkFile());
            views_->setCurrentWidget(hex_view_);
            break;
        case View::detailed:
            work_file_.RenameTo(shell::kTextWorkFileName);
            detailed_view_->ShowBytes(ReadWorkFile());
            views_->setCurrentWidget(detailed_view_);
            break;
        case View::none:
            break;
    }
    page_note_->setVisible(view == View::detailed && detailed_view_->cut());
    view_ = view;
    emit viewShown(view);
}

// The file under whatever name it has now (a failed rename leaves the old one).
QByteArray TForm_Tobrin_VF::ReadWorkFile() const {
    QFile file(PathText(work_file_.current_path()));
    // A failed open gives empty bytes. For example, if a directory sits where the work file should
    // be, the text view is left empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TForm_Tobrin_VF::ClearViews() {
    text_view_->Clear();
    image_view_->Clear();
    hex_view_->SetBytes({});
    detailed_view_->Clear();
    views_->setCurrentWidget(text_view_);
    page_note_->hide();
    // Resetting to none is what callers wait on to learn that a new preview has shown its first
    // view.
    view_ = View::none;
}

// Closing waits while something else holds the work file, for at most kCloseWait,
// without holding the event loop; then it closes anyway.
void TForm_Tobrin_VF::done(int result) {
    // Every later close request is dropped until FinishClosing clears closing_, so a close happens
    // only once.
    if (closing_) return;
    closing_ = true;
    close_result_ = result;
    // The worker is asked to stop before the work file is polled, so the preview's own writer is
    // ending while the close waits.
    if (worker_) worker_->Stop();
    close_clock_.start();
    PollWorkFile();
}

void TForm_Tobrin_VF::PollWorkFile() {
    const bool in_use = shell::IsFileInUse(work_file_.current_path());
    // Still in use and under kCloseWait: polling goes on from the timer and the window stays open.
    // Otherwise polling ends, and the base name is restored only if the file was free.
    if (in_use && close_clock_.elapsed() < kCloseWait.count()) {
        if (!close_poll_.isActive()) close_poll_.start();
        return;
    }
    close_poll_.stop();
    FinishClosing(!in_use);
}

// A work file still held is left as it is, under the name it has.
void TForm_Tobrin_VF::FinishClosing(bool restore_base_name) {
    if (restore_base_name) work_file_.RestoreBaseName();
    ClearViews();
    // Clears the request so the window no longer holds the source between previews.
    request_ = {};
    closing_ = false;
    // The base class closes with the result saved by done, not with any later result.
    SkinnedWindow::done(close_result_);
    // Closing during loading also dismisses the loading window. LoadingClosed then returns at
    // once, because this window is already hidden.
    if (loading_window_ && loading_window_->isVisible()) loading_window_->reject();
}

}  // namespace tobrin::vf
