#include "testing/recording_prompts.h"

namespace tobrin::shell::testing {

RecordingPrompts::RecordingPrompts() { SetPrompts(this); }

RecordingPrompts::~RecordingPrompts() { SetPrompts(nullptr); }

void RecordingPrompts::Inform(QWidget*, const QString& text, const QString& caption) {
    prompts.push_back({PromptKind::inform, text, caption});
}

void RecordingPrompts::Warn(QWidget*, const QString& text, const QString& caption) {
    prompts.push_back({PromptKind::warn, text, caption});
}

void RecordingPrompts::Plain(QWidget*, const QString& text) {
    prompts.push_back({PromptKind::plain, text, QString()});
}

bool RecordingPrompts::Confirm(QWidget*, const QString& text, bool yes_is_default) {
    prompts.push_back({PromptKind::confirm, text, QString(), yes_is_default});
    if (confirm_answers.empty()) return false;
    const bool answer = confirm_answers.front();
    confirm_answers.pop_front();
    return answer;
}

QString RecordingPrompts::ChooseDirectory(QWidget*, const QString& start) {
    prompts.push_back({PromptKind::choose_directory, start, QString()});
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
