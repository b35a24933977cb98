#pragma once
#include <QDialog>

// The about box: the program icon, "Pelmora REST API Tester" and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program icon, drawn once.
class QIcon;
const QIcon& ProgramIcon();
