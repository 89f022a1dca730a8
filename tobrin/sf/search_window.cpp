/*
 * The window is built once. Each Open stores a request and shows the window modally, and each show
 * not caused by the window system resets the name, bar, status and button. OnSearch turns the two
 * options into a SearchMode and starts a Thread_Recovery_SF_SearchFile. Its reports drive the bar
 * and status and accept the window when the walk ends. Hiding stops the worker without joining it;
 * the stopped worker is deleted by the next Open, the next search or the window's own destruction.
 */
#include "search_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "page_parts.h"
#include "prompts.h"
#include "skin/picture_button.h"
#include "skin/skin.h"

namespace tobrin::sf {
namespace {

// QProgressBar takes int, so a size_t count is clamped: any count above INT_MAX shows as INT_MAX
// rather than wrapping negative.
int BarValue(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
}

// The caption doubles as the accessible name, so screen readers read what sighted users see.
QCheckBox* OptionBox(const char* object_name, const QString& caption) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(object_name));
    box->setAccessibleName(caption);
    return box;
}

}  // namespace

TForm_Tobrin_SF::TForm_Tobrin_SF(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin For SearchFile"), {540, 340},
                     QStringLiteral("Search Files"),
                     QStringLiteral("Find found files by their name.")},
                    parent) {
    setModal(true);
    auto* layout = scan::PageLayout(body());

    auto* caption = new QLabel(QStringLiteral("Search deleted file in scan result:"));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("Edit_SF_SearchFileName"));
    name_->setAccessibleName(QStringLiteral("File name"));
    caption->setBuddy(name_);

    auto* options = new QGroupBox(QStringLiteral("Options"));
    case_sensitive_ = OptionBox("CheckBox_SF_CS", QStringLiteral("Case sensitive"));
    whole_name_ = OptionBox("CheckBox_SF_WWO", QStringLiteral("Whole words only"));
    auto* option_row = new QHBoxLayout(options);
    option_row->setSpacing(3 * shell::skin::kSpacing);
    option_row->addWidget(case_sensitive_);
    option_row->addWidget(whole_name_);
    option_row->addStretch();

    // No fixed accessible name: screen readers read the label's current text.
    status_ = new QLabel(kIdleStatusText);
    status_->setObjectName(QStringLiteral("Label_SearchFiles_State"));
    shell::skin::SetRole(*status_, shell::skin::TextRole::muted);
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("PBar_Tobrin_SF_Search_Files"));
    bar_->setAccessibleName(QStringLiteral("Search progress"));
    bar_->setTextVisible(false);

    search_ = new shell::PictureButton(QStringLiteral("Search"), QStringLiteral("icon-search"),
                                       shell::ButtonStyle::primary);

    layout->addWidget(caption);
    layout->addWidget(name_);
    layout->addWidget(options);
    layout->addStretch(1);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addLayout(scan::ButtonRow({search_}));
    connect(search_, &QPushButton::clicked, this, &TForm_Tobrin_SF::OnSearch);
}

TForm_Tobrin_SF::~TForm_Tobrin_SF() = default;

void TForm_Tobrin_SF::Open(const scan::SearchRequest& request) {
    // Deleting a worker stops and joins it first, so the walk stopped at the last hide has fully
    // ended before the new request is kept.
    worker_.reset();  // a walk stopped by the last close
    request_ = request;
    open();
}

void TForm_Tobrin_SF::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // Only a show the program asked for resets the fields; one coming from the window system, such
    // as a restore, keeps what the user typed.
    if (event->spontaneous()) return;
    name_->clear();
    bar_->setValue(0);
    status_->setText(kIdleStatusText);
    search_->setEnabled(true);
    name_->setFocus();
}

void TForm_Tobrin_SF::hideEvent(QHideEvent* event) {
    SkinnedWindow::hideEvent(event);
    // A hide coming from the window system, such as a minimise, is not a close, so the walk keeps
    // running and the request is kept.
    if (event->spontaneous()) return;
    // Not joined here: the walk's own end step hides the window while the worker
    // waits for it. The worker goes with the next opening or with the window.
    if (worker_) worker_->Stop();
    // The worker holds its own copy of the request, so clearing it here does not reach a running
    // walk; it only makes a later search without a new Open return early.
    request_ = {};
}

void TForm_Tobrin_SF::OnSearch() {
    if (name_->text().isEmpty()) {
        shell::prompts().Warn(this, kNoNameText, windowTitle());
        return;
    }
    // Without add_hit there is nowhere to deliver hits, so no walk starts.
    if (!request_.add_hit) return;  // opened without a request
    const SearchMode mode = ModeFromOptions(case_sensitive_->isChecked(), whole_name_->isChecked());
    SearchReports reports;
    // Each report runs on the UI thread through the worker's Apply, so touching the widgets here
    // is allowed.
    reports.started = [this](std::size_t total) {
        bar_->setMaximum(BarValue(total));
        bar_->setValue(0);
        status_->setText(kIdleStatusText);
    };
    reports.progress = [this](const SearchProgress& progress) { ShowProgress(progress); };
    // Accepting hides the window while the worker is still waiting inside Apply, which is why
    // hideEvent only stops the worker.
    reports.ended = [this] { accept(); };
    reports.line_hook = line_hook_;
    // Any earlier worker is stopped and joined before the new one exists, so two walks never feed
    // the opener at once.
    worker_.reset();
    worker_ = std::make_unique<Thread_Recovery_SF_SearchFile>(
        request_, mode, name_->text().toLocal8Bit().toStdString(), std::move(reports));
    // The button stays disabled until the next show enables it again.
    search_->setEnabled(false);
    worker_->start();
}

void TForm_Tobrin_SF::ShowProgress(const SearchProgress& progress) {
    status_->setText(StatusText(progress));
    bar_->setValue(BarValue(progress.walked));
}

}  // namespace tobrin::sf
