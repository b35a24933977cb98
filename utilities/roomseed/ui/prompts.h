#pragma once
// Message boxes of roomseed behind an interface, so tests can answer them.
#include <QString>

class QWidget;

class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal box owned by owner with the caption, the text shown as plain text, and an OK button.
    virtual void Notice(QWidget* owner, const QString& text, const QString& caption) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
};

class MessageBoxPrompts : public Prompts {
public:
    void Notice(QWidget* owner, const QString& text, const QString& caption) override;
    bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
};

// The text as a message box shows it: CR LF line ends become plain line breaks.
QString BoxText(const QString& text);
