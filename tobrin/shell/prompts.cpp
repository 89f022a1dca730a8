/*
 * Supplies the default Prompts implementation using QMessageBox, QFileDialog and QDesktopServices.
 * prompts() returns a replacement installed by SetPrompts, or else the static DialogPrompts.
 * Confirm records each question while its box runs, so DismissQuestion can close it from inside
 * that nested event loop.
 */
#include "prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace tobrin::shell {
namespace {

// Message boxes whose buttons read exactly "OK", "Yes" and "No", whatever the
// translations installed on the system say.
class DialogPrompts : public Prompts {
  public:
    void Inform(QWidget* parent, const QString& text, const QString& caption) override {
        Show(parent, QMessageBox::Information, text, caption);
    }
    void Warn(QWidget* parent, const QString& text, const QString& caption) override {
        Show(parent, QMessageBox::Warning, text, caption);
    }
    void Plain(QWidget* parent, const QString& text) override {
        Show(parent, QMessageBox::NoIcon, text, QString());
    }
    // exec() runs a nested event loop, during which DismissQuestion can click this box's No
    // button. The box is pushed before exec and erased after it, so the list only holds boxes
    // still on the stack. Esc, a dismissal and No all return false.
    bool Confirm(QWidget* parent, const QString& text, bool yes_is_default) override {
        QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::NoButton, parent);
        QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        box.setDefaultButton(yes_is_default ? yes : no);
        box.setEscapeButton(no);
        open_questions_.push_back(&box);
        box.exec();
        std::erase(open_questions_, &box);
        return box.clickedButton() == yes;
    }
    void DismissQuestion(QWidget* parent) override {
        for (QMessageBox* box : open_questions_) {
            // Only boxes whose parent is exactly `parent` are closed. Clicking the escape button,
            // which is No, ends that box's exec.
            if (box->parentWidget() == parent) box->escapeButton()->click();
        }
    }
    QString ChooseDirectory(QWidget* parent, const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, QString(), start);
    }
    void OpenInFileBrowser(const QString& directory) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(directory));
    }
    void OpenUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }

  private:
    static void Show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                     const QString& caption) {
        // OK is both the default and the escape button, so Enter and Esc both close the message.
        QMessageBox box(icon, caption, text, QMessageBox::NoButton, parent);
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
    }

    // The questions being asked, innermost last.
    std::vector<QMessageBox*> open_questions_;
};

DialogPrompts g_dialogs;
Prompts* g_installed = nullptr;

}  // namespace

// Falls back to the real dialogs when no replacement is installed, or after SetPrompts(nullptr).
Prompts& prompts() { return g_installed ? *g_installed : g_dialogs; }

void SetPrompts(Prompts* replacement) { g_installed = replacement; }

}  // namespace tobrin::shell
