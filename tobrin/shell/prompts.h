// Everything a window asks of the user or hands to the desktop: message boxes, the
// folder chooser, opening a folder in the file browser, a web or mail address.
// Windows call through prompts(); tests install their own answers.
#pragma once

#include <QString>

class QUrl;
class QWidget;

namespace tobrin::shell {

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A message with an information icon and an OK button.
    virtual void Inform(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A message with a warning icon and an OK button.
    virtual void Warn(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A message with no icon and an OK button.
    virtual void Plain(QWidget* parent, const QString& text) = 0;
    // A question with Yes and No; true for Yes. `yes_is_default` picks the button
    // that Enter presses.
    virtual bool Confirm(QWidget* parent, const QString& text, bool yes_is_default) = 0;
    // Closes a question open over `parent` as if No was chosen, when what it asks
    // about has meanwhile ended (a scan finished while "stop the scan?" was up).
    virtual void DismissQuestion(QWidget* parent) = 0;
    // A directory the user picked, or an empty text when they cancelled.
    virtual QString ChooseDirectory(QWidget* parent, const QString& start) = 0;
    virtual void OpenInFileBrowser(const QString& directory) = 0;
    virtual void OpenUrl(const QUrl& url) = 0;
};

// The prompts in force: the real dialogs unless a test installed others.
Prompts& prompts();
// Installs `replacement` (not owned), or the real dialogs again for nullptr.
void SetPrompts(Prompts* replacement);

}  // namespace tobrin::shell
