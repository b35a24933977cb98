#include "prompts.h"

#include <QMessageBox>

void MessageBoxPrompts::Attention(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Attention"), text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);  // server and library texts are never rendered as rich text
    box.exec();
}
