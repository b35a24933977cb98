/*
 * Shows roomseed's message boxes through QMessageBox: Notice shows an informational box with OK,
 * and AskYesNo asks a Yes/No question. Both pass their text through BoxText first and display it
 * as plain text.
 */
#include "prompts.h"

#include <QMessageBox>

QString BoxText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void MessageBoxPrompts::Notice(QWidget* owner, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, BoxText(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);  // paths and names are never rendered as rich text
    box.exec();
}

bool MessageBoxPrompts::AskYesNo(QWidget* owner, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, BoxText(text), QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    // Any answer other than Yes counts as No, including closing the box.
    return box.exec() == QMessageBox::Yes;
}
