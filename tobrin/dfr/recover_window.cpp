/*
 * Runs the modal "Recover Files" window. The opener calls PrepareRecovery, which stops any earlier
 * builder, empties the list and keeps the source lines, engine and completion. It then calls
 * StartListBuilder, whose thread turns checked indexes back into lines; each line reaches AddLine
 * on the UI thread through builder_hand_off_ and is appended to lines_ and to the table.
 * RecoverNow checks the target directory, may ask about writing to the source disk, stops the
 * builder and starts a writer on a copy of lines_, which reports through writer_hand_off_.
 * WriterFinished reports the tally, may run the completion and closes the window; done refuses to
 * close while writing.
 */
#include "recover_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include "file_list_model.h"
#include "prompts.h"
#include "qt_text.h"
#include "skin/picture_button.h"
#include "skin/skin.h"
#include "special_folder.h"
#include "tobrin/platform/files.h"
#include "ui_hand_off.h"

namespace tobrin::dfr {
namespace {

using shell::ButtonStyle;
using shell::FileListModel;
using shell::PictureButton;
using shell::prompts;
namespace skin = shell::skin;

const QString kTipCaption = QStringLiteral("Tip");

// The length is passed explicitly, so the view need not end in a null character.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// For total 10 and remaining 3 this gives "Total Files: 10  Remain Files: 3 Current Recover: ".
QString ProgressText(std::size_t total, std::size_t remaining) {
    return QStringLiteral("Total Files: %1  Remain Files: %2 Current Recover: ")
        .arg(total)
        .arg(remaining);
}

// Waits for a worker that may be waiting for its hand-off, serving the hand-off
// meanwhile; only for a worker that was told to stop, or at the window's end.
void FinishWorker(QThread* worker, shell::UiHandOff& hand_off) {
    // A null pointer means no worker was started or it was already deleted; the QPointer members
    // become null once their worker is gone.
    if (!worker) return;
    while (!worker->wait(QDeadlineTimer(10))) QCoreApplication::sendPostedEvents(&hand_off);
}

}  // namespace

// An empty disk name from the source, such as an image file's, gives false, so an empty result can
// never match an empty result for the directory.
bool TargetOnSourceDisk(const std::string& source_disk, const std::string& directory) {
    const std::string disk = platform::whole_disk_of_device(source_disk);
    return !disk.empty() && disk == platform::whole_disk_holding(directory);
}

// builder_stop_ starts as a set flag, so StopListBuilder can dereference it and run harmlessly
// before any builder exists.
TForm_Tobirn_DFR_Recover::TForm_Tobirn_DFR_Recover(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Recover Files"), QSize(600, 420), QStringLiteral("Recover Files"),
                     QStringLiteral("Copy the checked files into a directory of your choice.")},
                    parent),
      builder_hand_off_(new shell::UiHandOff(this)),
      writer_hand_off_(new shell::UiHandOff(this)),
      builder_stop_(std::make_shared<std::atomic<bool>>(true)) {
    setModal(true);
    BuildBody();
}

// The builder is told to stop, but the writer is not: closing waits for the whole write to finish.
TForm_Tobirn_DFR_Recover::~TForm_Tobirn_DFR_Recover() {
    StopListBuilder();
    FinishWorker(writer_, *writer_hand_off_);
}

void TForm_Tobirn_DFR_Recover::BuildBody() {
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(2 * skin::kSpacing, 2 * skin::kSpacing, 2 * skin::kSpacing,
                               2 * skin::kSpacing);
    layout->setSpacing(skin::kSpacing);

    auto* list_caption = new QLabel(QStringLiteral("The following files are selected to be recovered."));
    list_model_ = new FileListModel({shell::LastCell::kIntegrality, false, false}, this);
    list_ = new QTableView;
    list_->setModel(list_model_);
    list_->setAccessibleName(QStringLiteral("Selected files"));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With sorting off and the header not clickable, rows stay in the order AddLine appended them,
    // which is the order of lines_.
    list_->setSortingEnabled(false);
    list_->setTabKeyNavigation(false);  // Tab moves on to the target directory
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->setColumnWidth(FileListModel::kIndexColumn, 96);
    list_->setColumnWidth(FileListModel::kNameColumn, 150);
    list_->setColumnWidth(FileListModel::kSizeColumn, 70);
    list_->setColumnWidth(FileListModel::kTimeColumn, 150);
    // The last column takes what the window has left, so no bare strip shows at the right.
    list_->horizontalHeader()->setStretchLastSection(true);
    list_caption->setBuddy(list_);

    auto* directory_caption =
        new QLabel(QStringLiteral("Recovered files will be saved in this directory:"));
    directory_ = new QLineEdit;
    directory_->setAccessibleName(QStringLiteral("Target directory"));
    directory_caption->setBuddy(directory_);
    browse_ = new PictureButton(QStringLiteral("Browse"), QStringLiteral("icon-browse"),
                                ButtonStyle::action);
    auto* directory_row = new QHBoxLayout;
    directory_row->setSpacing(skin::kSpacing);
    directory_row->addWidget(directory_, 1);
    directory_row->addWidget(browse_);

    // The same idle text is restored by Reset and by the writer's start report.
    progress_label_ = new QLabel(Text(kIdleProgressText));
    progress_label_->setObjectName(QStringLiteral("Label_RecoverFiles_State"));
    skin::SetRole(*progress_label_, skin::TextRole::muted);
    progress_bar_ = new QProgressBar;
    progress_bar_->setObjectName(QStringLiteral("PBar_Tobrin_DFR_Recover_Files"));
    progress_bar_->setAccessibleName(QStringLiteral("Recovery progress"));
    progress_bar_->setTextVisible(false);
    progress_bar_->setValue(0);

    recover_now_ = new PictureButton(QStringLiteral("Recover Now"), QStringLiteral("icon-recover"),
                                     ButtonStyle::primary);
    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    button_row->addWidget(recover_now_);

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
    connect(browse_, &QPushButton::clicked, this, &TForm_Tobirn_DFR_Recover::Browse);
    connect(recover_now_, &QPushButton::clicked, this, &TForm_Tobirn_DFR_Recover::RecoverNow);
}

void TForm_Tobirn_DFR_Recover::PrepareRecovery(std::span<const std::string_view> source_lines,
                                               VolscanContext* context,
                                               std::function<void()> completion,
                                               std::string volume_name) {
    if (volume_name.empty()) volume_name = VolumeOfLines(source_lines);
    // The context is wrapped in a VolscanRecovery engine, and the other overload does the rest.
    PrepareRecovery(source_lines, std::make_shared<VolscanRecovery>(context, std::move(volume_name)),
                    std::move(completion));
}

void TForm_Tobirn_DFR_Recover::PrepareRecovery(std::span<const std::string_view> source_lines,
                                               std::shared_ptr<RecoveryEngine> engine,
                                               std::function<void()> completion) {
    // The old builder is stopped first, so it can no longer append into the lines being cleared.
    StopListBuilder();
    lines_.clear();
    list_model_->Fill({});
    // Only the span is kept, not a copy; the builder started later reads these lines directly.
    source_lines_ = source_lines;
    engine_ = std::move(engine);
    completion_ = std::move(completion);
    progress_counter_ = 0;
}

void TForm_Tobirn_DFR_Recover::StartListBuilder(std::vector<std::string> checked_indexes) {
    StopListBuilder();
    // Each builder gets a fresh flag: an earlier builder keeps its own pointer to the old,
    // already-set flag, so resetting to false here cannot restart it.
    builder_stop_ = std::make_shared<std::atomic<bool>>(false);
    auto* builder = new Thread_Recovery_DFR_Recover_Init(
        std::move(checked_indexes), source_lines_, *builder_hand_off_,
        [this](std::string_view line) { AddLine(line); }, builder_stop_);
    // QThread::finished arrives here queued, possibly after a newer builder replaced builder_; the
    // comparison keeps a stale finish from announcing the new list.
    connect(builder, &QThread::finished, this, [this, builder] {
        builder->deleteLater();
        if (builder == builder_) emit listBuilt();
    });
    builder_ = builder;
    builder->start();
}

// Waits for the builder too: after the window closes it must not read the opener's
// lines, which a new scan may empty. It stops within one pass over the lines.
void TForm_Tobirn_DFR_Recover::StopListBuilder() {
    // The flag is set before waiting, so the builder's next check, on either thread, fails and its
    // loop ends.
    builder_stop_->store(true);
    FinishWorker(builder_, *builder_hand_off_);
}

void TForm_Tobirn_DFR_Recover::AddLine(std::string_view line) {
    // A line arriving while the writer runs is dropped, so the table and lines_ keep showing
    // exactly what the writer copied.
    if (writing_) return;
    lines_.emplace_back(line);
    shell::AddFileRow(*list_model_, line, false);
}

void TForm_Tobirn_DFR_Recover::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // A spontaneous show, such as a restore after minimising, keeps whatever directory the user
    // typed; only a show from the application resets it to the desktop folder.
    if (event->spontaneous()) return;
    directory_->setText(QString::fromStdString(
        shell::GetSpecialFolder(shell::kCsidlDesktopDirectory, false)));
    // What the user decides here is where the files go; Enter then recovers.
    directory_->setFocus();
}

void TForm_Tobirn_DFR_Recover::Browse() {
    const QString chosen = prompts().ChooseDirectory(this, directory_->text());
    // An empty answer, as from cancelling the chooser, leaves the current text alone.
    if (!chosen.isEmpty()) directory_->setText(chosen);
}

void TForm_Tobirn_DFR_Recover::RecoverNow() {
    if (writing_) return;
    const QString text = directory_->text();
    if (text.isEmpty() || !QFileInfo(text).isDir()) {
        prompts().Inform(this, Text(kDirectoryText), kTipCaption);
        return;
    }
    // encodeName gives the path in the local file-system encoding that the engine and writer work
    // with.
    const std::string directory = QFile::encodeName(text).toStdString();
    // The disk query is asked only when an engine is set; declining the question leaves everything
    // as it was.
    if (engine_ && same_disk_(engine_->SourceDisk(), directory) &&
        !prompts().Confirm(this, Text(kSameDiskText), false)) {
        return;
    }
    StopListBuilder();  // the list stays as it is from here on
    SetWriting(true);
    // lines_ goes to a by-value parameter, so the writer works on its own copy.
    auto* writer = new Thread_Recovery_DFR_Recover_Files(
        directory, lines_, engine_, *writer_hand_off_,
        {[this](std::size_t total) {
             progress_bar_->setMaximum(static_cast<int>(total));
             progress_bar_->setValue(0);
             progress_label_->setText(Text(kIdleProgressText));
             progress_counter_ = 0;
         },
         [this](std::size_t total, std::size_t remaining) { ShowProgress(total, remaining); }});
    connect(writer, &QThread::finished, this, [this, writer] {
        // deleteLater deletes only once control is back in the event loop, so the tally read next
        // is still there.
        writer->deleteLater();
        WriterFinished(writer->tally());
    });
    writer_ = writer;
    writer->start();
}

// The label shows the writer's remaining count, while the bar shows how many reports have come so
// far.
void TForm_Tobirn_DFR_Recover::ShowProgress(std::size_t total, std::size_t remaining) {
    progress_label_->setText(ProgressText(total, remaining));
    ++progress_counter_;
    progress_bar_->setValue(progress_counter_);
}

void TForm_Tobirn_DFR_Recover::WriterFinished(const RecoveryTally& tally) {
    // Writing must be cleared first: done() below refuses to close while writing_ is set.
    SetWriting(false);
    prompts().Inform(this, QString::fromStdString(CompletionText(tally)), kTipCaption);
    // A recovery that left files behind keeps the opener's check marks for another try.
    if (tally.all_recovered() && completion_) completion_();
    // The directory opens only when at least one file was recovered.
    if (tally.recovered > 0) prompts().OpenInFileBrowser(directory_->text());
    done(QDialog::Accepted);
    emit recoveryFinished();
}

// While writing, the Recover and Browse buttons are disabled and the directory is read-only, so
// the target cannot change under the writer.
void TForm_Tobirn_DFR_Recover::SetWriting(bool writing) {
    writing_ = writing;
    recover_now_->setEnabled(!writing);
    browse_->setEnabled(!writing);
    directory_->setReadOnly(writing);
}

// Closing while the writer runs would leave it writing unseen; the window stays.
void TForm_Tobirn_DFR_Recover::done(int result) {
    // While the writer runs, a close request does nothing and the window stays open.
    if (writing_) return;
    Reset();
    SkinnedWindow::done(result);
}

// Empties the list, lines and progress so that the next preparation and showing start from
// nothing.
void TForm_Tobirn_DFR_Recover::Reset() {
    StopListBuilder();
    list_model_->Fill({});
    progress_label_->setText(Text(kIdleProgressText));
    progress_bar_->setValue(0);
    progress_counter_ = 0;
    lines_.clear();
}

}  // namespace tobrin::dfr
