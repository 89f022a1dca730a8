/*
 * Runs a modal window that lists the files to recover and copies them into a chosen directory. Two
 * workers come from the Kind: a list builder, which feeds each line to AddLine, and a writer,
 * which copies lines_ and reports progress. PrepareRecovery must come first, setting the session
 * and completion; StartListBuilder then fills the list. RecoverNow checks the directory and the
 * disk, then starts the writer or defers it until the builder finishes. WriterFinished reports the
 * tally, calls the completion and closes. The DFR and RAW windows differ only in their Kind
 * values.
 */
#include "recover_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "file_list_model.h"
#include "prompts.h"
#include "qt_text.h"
#include "skin/picture_button.h"
#include "skin/skin.h"
#include "special_folder.h"
#include "tobrin/platform/files.h"

namespace tobrin::scan {
namespace {

using shell::ButtonStyle;
using shell::FileListModel;
using shell::PictureButton;
using shell::prompts;
namespace skin = shell::skin;

const QString kTipCaption = QStringLiteral("Tip");

// The size is passed explicitly, because a string_view need not end in a null character.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// For total 10 and remaining 3 this gives "Total Files: 10  Remain Files: 3 Current Recover: ".
QString ProgressText(std::size_t total, std::size_t remaining) {
    return QStringLiteral("Total Files: %1  Remain Files: %2 Current Recover: ")
        .arg(total)
        .arg(remaining);
}

// A kind's named worker, made as the window's base makes them all.
template <typename Named, typename Base, typename... Args>
std::unique_ptr<Base> Make(Args... args) {
    // The arguments are taken by value and moved into Named's constructor. The result is returned
    // as Base, so one function signature serves both kinds.
    return std::make_unique<Named>(std::move(args)...);
}

}  // namespace

bool TargetOnSourceDisk(const std::string& source_disk, const std::string& directory) {
    const std::string disk = platform::whole_disk_of_device(source_disk);
    // A source whose disk cannot be resolved gives "", and the emptiness test keeps it from
    // matching a target that also resolves to "".
    return !disk.empty() && disk == platform::whole_disk_holding(directory);
}

RecoverWindow::RecoverWindow(const Kind& kind, QWidget* parent)
    : SkinnedWindow(
          {QStringLiteral("Recover Files"), QSize(600, 420), QStringLiteral("Recover Files"),
           QStringLiteral("Copy the checked files into a directory of your choice.")},
          parent),
      kind_(kind) {
    setModal(true);
    BuildBody();
}

// Each worker is told to stop and waited for, so no engine call outlives the window.
RecoverWindow::~RecoverWindow() {
    // Both workers are ended here in the body, before any member their callbacks reach (the model,
    // the labels) is destroyed.
    builder_.reset();
    writer_.reset();
}

void RecoverWindow::BuildBody() {
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(2 * skin::kSpacing, 2 * skin::kSpacing, 2 * skin::kSpacing,
                               2 * skin::kSpacing);
    layout->setSpacing(skin::kSpacing);

    auto* list_caption =
        new QLabel(QStringLiteral("The following files are selected to be recovered."));
    list_model_ = new FileListModel({kind_.last_cell, false, false}, this);
    list_ = new QTableView;
    // The kind's mode goes into the name, for example "ListView_Tobrin_DFR_RecoverFiles".
    list_->setObjectName(QStringLiteral("ListView_Tobrin_%1_RecoverFiles").arg(kind_.mode));
    list_->setModel(list_model_);
    list_->setAccessibleName(QStringLiteral("Selected files"));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSortingEnabled(false);
    list_->setTabKeyNavigation(false);  // Tab moves on to the target directory
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionsClickable(false);
    // A width of 0 (RAW) leaves the index column at its default width.
    if (kind_.index_width > 0)
        list_->setColumnWidth(FileListModel::kIndexColumn, kind_.index_width);
    list_->setColumnWidth(FileListModel::kNameColumn, 150);
    list_->setColumnWidth(FileListModel::kSizeColumn, 70);
    list_->setColumnWidth(FileListModel::kTimeColumn, 150);
    // The last column takes what the window has left, so no bare strip shows at the right.
    list_->horizontalHeader()->setStretchLastSection(true);
    list_caption->setBuddy(list_);

    auto* directory_caption =
        new QLabel(QStringLiteral("Recovered files will be saved in this directory:"));
    directory_ = new QLineEdit;
    directory_->setObjectName(QStringLiteral("DirEdit_Tobirn_%1_Reover_SelDir").arg(kind_.mode));
    directory_->setAccessibleName(QStringLiteral("Target directory"));
    directory_caption->setBuddy(directory_);
    browse_ = new PictureButton(QStringLiteral("Browse"), QStringLiteral("icon-browse"),
                                ButtonStyle::action);
    auto* directory_row = new QHBoxLayout;
    directory_row->setSpacing(skin::kSpacing);
    directory_row->addWidget(directory_, 1);
    directory_row->addWidget(browse_);

    progress_label_ = new QLabel(Text(kIdleProgressText));
    progress_label_->setObjectName(QStringLiteral("Label_RecoverFiles_State"));
    skin::SetRole(*progress_label_, skin::TextRole::muted);
    progress_bar_ = new QProgressBar;
    progress_bar_->setObjectName(QStringLiteral("PBar_Tobrin_%1_Recover_Files").arg(kind_.mode));
    progress_bar_->setAccessibleName(QStringLiteral("Recovery progress"));
    progress_bar_->setTextVisible(false);
    progress_bar_->setValue(0);

    recover_now_ = new PictureButton(QStringLiteral("Recover Now"), QStringLiteral("icon-recover"),
                                     ButtonStyle::primary);
    // In Recover Now's place while the writer runs.
    stop_ = new PictureButton(QStringLiteral("Stop"), {}, ButtonStyle::action);
    // Stop stays hidden and disabled until SetWriting(true) swaps it in.
    stop_->hide();
    stop_->setEnabled(false);
    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    button_row->addWidget(recover_now_);
    button_row->addWidget(stop_);

    layout->addWidget(list_caption);
    layout->addWidget(list_, 1);
    layout->addWidget(directory_caption);
    layout->addLayout(directory_row);
    layout->addWidget(progress_label_);
    layout->addWidget(progress_bar_);
    layout->addLayout(button_row);

    setTabOrder(list_, directory_);
    setTabOrder(directory_, browse_);
    setTabOrder(browse_, recover_now_);
    connect(browse_, &QPushButton::clicked, this, &RecoverWindow::Browse);
    connect(recover_now_, &QPushButton::clicked, this, &RecoverWindow::RecoverNow);
    connect(stop_, &QPushButton::clicked, this, &RecoverWindow::StopWriting);
}

void RecoverWindow::PrepareRecovery(std::shared_ptr<const ScanSession> session,
                                    std::function<void()> completion) {
    // The builder is stopped before lines_ is cleared, so no late AddLine lands in the emptied
    // list.
    StopListBuilder();
    lines_.clear();
    list_model_->Fill({});
    session_ = std::move(session);
    completion_ = std::move(completion);
    progress_counter_ = 0;
}

void RecoverWindow::StartListBuilder(std::vector<std::string> checked_indexes) {
    StopListBuilder();
    builder_ = kind_.make_builder(std::move(checked_indexes), session_,
                                  [this](std::string_view line) { AddLine(line); });
    // builder_ is the context object, so this connection goes away with the builder. std::exchange
    // clears the waiting directory before the writer starts, so it is used only once.
    connect(builder_.get(), &QThread::finished, builder_.get(), [this] {
        emit listBuilt();
        if (waiting_writer_) StartWriter(*std::exchange(waiting_writer_, std::nullopt));
    });
    builder_->start();
}

// Waits for the builder too, so that it adds no row after the window closed. It
// stops within one pass over the lines.
void RecoverWindow::StopListBuilder() {
    builder_.reset();
}

void RecoverWindow::AddLine(std::string_view line) {
    // lines_ keeps the raw text that the writer will receive; the model gets only the display row.
    lines_.emplace_back(line);
    shell::AddFileRow(*list_model_, line, false);
}

void RecoverWindow::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // Only the window's own show fills the desktop folder. A show from the window system, such as
    // a restore, keeps whatever directory was typed.
    if (event->spontaneous()) return;
    directory_->setText(
        QString::fromStdString(shell::GetSpecialFolder(shell::kCsidlDesktopDirectory, false)));
    // What the user decides here is where the files go; Enter then recovers.
    directory_->setFocus();
}

void RecoverWindow::Browse() {
    // A prompt runs its own event loop, and the window may be deleted before it returns.
    const QPointer<RecoverWindow> alive(this);
    const QString chosen = prompts().ChooseDirectory(this, directory_->text());
    if (alive && !chosen.isEmpty()) directory_->setText(chosen);
}

void RecoverWindow::RecoverNow() {
    // A scan whose source did not open found nothing to recover.
    if (writing_ || !session_ || !session_->source()) return;
    const QString text = directory_->text();
    if (text.isEmpty() || !QFileInfo(text).isDir()) {
        prompts().Inform(this, Text(kDirectoryText), kTipCaption);
        return;
    }
    // encodeName converts the text to the local file-system encoding the engine gets.
    const std::string directory = QFile::encodeName(text).toStdString();
    const QPointer<RecoverWindow> alive(this);
    // On the same disk the user must confirm, defaulting to No. Declining, losing the window or
    // losing the session during the prompt all abort.
    if (same_disk_(session_->source()->source_disk(), directory) &&
        (!prompts().Confirm(this, Text(kSameDiskText), false) || !alive || !session_)) {
        return;
    }
    // Stop shows now even when the writer is deferred, and it has nothing to stop until then.
    SetWriting(true);
    // The writer takes the whole list: while rows still arrive, it starts after the last.
    if (builder_ && !builder_->isFinished()) {
        waiting_writer_ = directory;
        return;
    }
    StartWriter(directory);
}

void RecoverWindow::StartWriter(const std::string& directory) {
    writer_ = kind_.make_writer(
        directory, lines_, session_->source(),
        {[this](std::size_t total) {
             progress_bar_->setMaximum(static_cast<int>(total));
             progress_bar_->setValue(0);
             progress_label_->setText(Text(kIdleProgressText));
             progress_counter_ = 0;
         },
         [this](std::size_t total, std::size_t remaining) { ShowProgress(total, remaining); }});
    // WriterFinished runs when the writer thread ends, whether it completed or was stopped.
    connect(writer_.get(), &QThread::finished, writer_.get(), [this] { WriterFinished(); });
    writer_->start();
}

void RecoverWindow::ShowProgress(std::size_t total, std::size_t remaining) {
    progress_label_->setText(ProgressText(total, remaining));
    // The bar counts reports, not total minus remaining: three reports give a value of 3 whatever
    // `remaining` says.
    ++progress_counter_;
    progress_bar_->setValue(progress_counter_);
}

void RecoverWindow::StopWriting() {
    // This only asks the writer to stop; closing follows later through WriterFinished.
    if (writer_) writer_->Stop();
}

void RecoverWindow::WriterFinished() {
    // The tally is read first, while the writer still exists.
    const RecoveryTally tally = writer_->tally();
    SetWriting(false);
    // "Stop the recovery?" has nothing left to stop.
    prompts().DismissQuestion(this);
    // The message box runs an event loop: the window may be gone when it returns.
    const QPointer<RecoverWindow> alive(this);
    prompts().Inform(this, QString::fromStdString(CompletionText(tally)), kTipCaption);
    if (!alive) return;
    // A recovery that left files behind keeps the opener's check marks for another try.
    if (tally.all_recovered() && completion_) completion_();
    // The directory is opened whenever at least one file was written, even if others failed.
    if (tally.recovered > 0) prompts().OpenInFileBrowser(directory_->text());
    // writing_ is false by now, so done goes on to Reset and closes; recoveryFinished comes after
    // that.
    done(QDialog::Accepted);
    emit recoveryFinished();
}

void RecoverWindow::SetWriting(bool writing) {
    // Focus is read before the swap, because hiding the focused button would move focus elsewhere.
    const bool keyboard_on_action = recover_now_->hasFocus() || stop_->hasFocus();
    writing_ = writing;
    recover_now_->setEnabled(!writing);
    recover_now_->setVisible(!writing);
    stop_->setEnabled(writing);
    stop_->setVisible(writing);
    if (keyboard_on_action) (writing ? stop_ : recover_now_)->setFocus();
    browse_->setEnabled(!writing);
    // The directory is made read-only rather than disabled, so the path stays readable while files
    // are written to it.
    directory_->setReadOnly(writing);
}

// Closing while the writer runs asks first: Yes stops it, and the window closes
// when its completion has told what was written.
void RecoverWindow::done(int result) {
    // The window stays open here either way; after a Yes it closes from WriterFinished once the
    // writer has ended.
    if (writing_) {
        const QPointer<RecoverWindow> alive(this);
        if (prompts().Confirm(this, Text(kStopRecoveryText), false) && alive) StopWriting();
        return;
    }
    Reset();
    SkinnedWindow::done(result);
}

void RecoverWindow::Reset() {
    StopListBuilder();
    list_model_->Fill({});
    progress_label_->setText(Text(kIdleProgressText));
    progress_bar_->setValue(0);
    progress_counter_ = 0;
    lines_.clear();
    session_.reset();
    // The completion is cleared so that a later run cannot call the previous opener's completion.
    completion_ = {};
}

// DFR gives the index column a width of 96 and ends each row with the integrality cell.
TForm_Tobirn_DFR_Recover::TForm_Tobirn_DFR_Recover(QWidget* parent)
    : RecoverWindow({QStringLiteral("DFR"), 96, shell::LastCell::kIntegrality,
                     &Make<Thread_Recovery_DFR_Recover_Init, ListBuilder>,
                     &Make<Thread_Recovery_DFR_Recover_Files, RecoveryWriter>},
                    parent) {}

// RAW leaves the index column at its default width and ends each row with the deleted flag.
TForm_Tobirn_RAW_Recover::TForm_Tobirn_RAW_Recover(QWidget* parent)
    : RecoverWindow({QStringLiteral("RAW"), 0, shell::LastCell::kDeletedFlag,
                     &Make<Thread_Recovery_RAW_Recover_Init, ListBuilder>,
                     &Make<Thread_Recovery_RAW_Recover_Files, RecoveryWriter>},
                    parent) {}

}  // namespace tobrin::scan
