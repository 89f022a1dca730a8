/*
 * Becomes the program's prompts() from construction to destruction and logs every prompt in call
 * order, answering questions and directory choosers from queues that the test fills beforehand.
 * When `while_open` is set, Open calls it as if the prompt were on screen. During a confirm, Open
 * keeps track of the question being asked, so DismissQuestion called from inside `while_open` can
 * cancel it. The outer question is restored afterwards, so prompts nested inside `while_open` keep
 * their own state.
 */
#include "testing/recording_prompts.h"

namespace tobrin::shell::testing {

RecordingPrompts::RecordingPrompts() { SetPrompts(this); }

RecordingPrompts::~RecordingPrompts() { SetPrompts(nullptr); }

// `asking_` points at this call's parameter only while `while_open` runs and is reset before
// returning, so it never outlives the call. The result is false only when a confirm was dismissed.
// Confirm then returns false without taking an answer from its queue.
bool RecordingPrompts::Open(RecordedPrompt prompt) {
    prompts.push_back(prompt);
    if (!while_open) return true;
    const bool question = prompt.kind == PromptKind::confirm;
    const RecordedPrompt* outer = asking_;
    const bool outer_dismissed = asking_dismissed_;
    if (question) {
        asking_ = &prompt;
        asking_dismissed_ = false;
    }
    while_open(prompt);
    const bool dismissed = question && asking_dismissed_;
    if (question) {
        asking_ = outer;
        asking_dismissed_ = outer_dismissed;
    }
    return !dismissed;
}

void RecordingPrompts::Inform(QWidget*, const QString& text, const QString& caption) {
    Open({PromptKind::inform, text, caption});
}

// Warn is recorded without calling `while_open`.
void RecordingPrompts::Warn(QWidget*, const QString& text, const QString& caption) {
    prompts.push_back({PromptKind::warn, text, caption});
}

void RecordingPrompts::Plain(QWidget*, const QString& text) {
    Open({PromptKind::plain, text, QString()});
}

bool RecordingPrompts::Confirm(QWidget*, const QString& text, bool yes_is_default) {
    if (!Open({PromptKind::confirm, text, QString(), yes_is_default})) return false;
    if (confirm_answers.empty()) return false;
    const bool answer = confirm_answers.front();
    confirm_answers.pop_front();
    return answer;
}

// Nothing happens outside a confirm's `while_open`, or when that question was already dismissed,
// so each question's text is logged at most once.
void RecordingPrompts::DismissQuestion(QWidget*) {
    if (!asking_ || asking_dismissed_) return;
    asking_dismissed_ = true;
    dismissed.push_back(asking_->text);
}

// The start directory is recorded as the prompt's text; an empty answer queue returns an empty
// string, which the test reads as the chooser being cancelled.
QString RecordingPrompts::ChooseDirectory(QWidget*, const QString& start) {
    Open({PromptKind::choose_directory, start, QString()});
    if (directory_answers.empty()) return QString();
    QString answer = directory_answers.front();
    directory_answers.pop_front();
    return answer;
}

void RecordingPrompts::OpenInFileBrowser(const QString& directory) {
    opened_folders.push_back(directory);
}

void RecordingPrompts::OpenUrl(const QUrl& url) { opened_urls.push_back(url); }

std::vector<QString> RecordingPrompts::Texts(PromptKind kind) const {
    std::vector<QString> texts;
    for (const RecordedPrompt& prompt : prompts) {
        if (prompt.kind == kind) texts.push_back(prompt.text);
    }
    return texts;
}

}  // namespace tobrin::shell::testing
