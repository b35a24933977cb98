#include "program_icon.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

const QIcon& ProgramIcon()
{
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 32, 48, 64}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x2e, 0x7d, 0x4f));
            painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(size * 7 / 16);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("RS"));
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    }();
    return icon;
}
