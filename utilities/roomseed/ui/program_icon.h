#pragma once
// roomseed's window icon, drawn once.
class QIcon;
const QIcon& ProgramIcon();
