/*
 * Draws the window icon on first call and returns that same icon thereafter.
 */
#include "program_icon.h"

#include "letter_icon.h"

const QIcon& ProgramIcon()
{
    static const QIcon icon = LetterIcon(QColor(0x2e, 0x7d, 0x4f), QStringLiteral("RS"), 7.0 / 16);
    return icon;
}
