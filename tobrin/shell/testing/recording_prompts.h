// The test seam of prompts(): records every message box, answers questions and the
// folder chooser from queued answers, and records what would have been opened.
#pragma once

#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <vector>

#include "prompts.h"

namespace tobrin::shell::testing {

enum class PromptKind { inform, warn, plain, confirm, choose_directory };

struct RecordedPrompt {
    PromptKind kind;
    QString text;     // message text, or the start folder of the chooser
    QString caption;  // Inform and Warn only
    bool yes_is_default = false;  // Confirm only
};

// Installs itself on construction and restores the real dialogs when destroyed.
// A question with no queued answer is answered No; a chooser with none is cancelled.
// A question dismissed while it is open (see while_open) is answered No.
class RecordingPrompts : public Prompts {
  public:
    RecordingPrompts();
    ~RecordingPrompts() override;
    RecordingPrompts(const RecordingPrompts&) = delete;
    RecordingPrompts& operator=(const RecordingPrompts&) = delete;

    void Inform(QWidget* parent, const QString& text, const QString& caption) override;
    void Warn(QWidget* parent, const QString& text, const QString& caption) override;
    void Plain(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text, bool yes_is_default) override;
    void DismissQuestion(QWidget* parent) override;
    QString ChooseDirectory(QWidget* parent, const QString& start) override;
    void OpenInFileBrowser(const QString& directory) override;
    void OpenUrl(const QUrl& url) override;

    std::deque<bool> confirm_answers;
    std::deque<QString> directory_answers;
    // Runs while each message box or question is open, before it is answered: the
    // test does meanwhile what a person could with the box on screen.
    std::function<void(const RecordedPrompt&)> while_open;

    std::vector<RecordedPrompt> prompts;
    std::vector<QString> opened_folders;
    std::vector<QUrl> opened_urls;
    // The texts of the questions a window dismissed while they were open.
    std::vector<QString> dismissed;

    // The texts of every recorded prompt of `kind`, in order.
    std::vector<QString> Texts(PromptKind kind) const;

  private:
    // Records `prompt` and runs while_open; false when a window dismissed it meanwhile.
    bool Open(RecordedPrompt prompt);

    const RecordedPrompt* asking_ = nullptr;  // the question open now, if any
    bool asking_dismissed_ = false;
};

}  // namespace tobrin::shell::testing
