/*
 * Draws the program icon once and shows a small modal dialog with that icon, one plain-text line
 * and an OK button that accepts. The window's minimum width follows the font.
 */
#include "about_dlg.h"

#include "letter_icon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

const QIcon& ProgramIcon()
{
    // The function-local static is built on the first call and then shared by the window icon and
    // the 32-pixel label.
    static const QIcon icon = LetterIcon(QColor(0x1f, 0x5f, 0x99), QStringLiteral("API"), 3.0 / 8);
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("id100"));
    setWindowTitle(QStringLiteral("About apiprobe"));
    setWindowIcon(ProgramIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Pelmora REST API Tester"), this);
    text->setTextFormat(Qt::PlainText);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setDefault(true);
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addWidget(ok, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // The width scales with the font: 235 quarter-character units. For example, an average
    // character width of 8 gives 8 * 235 / 4 = 470 pixels.
    setMinimumWidth(fontMetrics().averageCharWidth() * 235 / 4);
}
