/*
 * Builds a window icon with one pixmap for each of the sizes 16, 32, 48 and 64. Each pixmap is a
 * rounded square in colour, with corners of radius size/6, and the letters drawn in bold white,
 * centred.
 */
#pragma once
// A program's window icon: a few letters in white on a rounded square of the program's colour.
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QString>

inline QIcon LetterIcon(const QColor& colour, const QString& letters, double letterHeight)
{
    QIcon result;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setBold(true);
        // The letter height scales with the pixmap. For example, a letterHeight of 0.5 gives 8 px
        // letters at 16 and 32 px letters at 64.
        font.setPixelSize(static_cast<int>(size * letterHeight));
        painter.setFont(font);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letters);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}
