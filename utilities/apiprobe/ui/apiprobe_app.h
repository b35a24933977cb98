#pragma once
#include <QApplication>

// The application: runs the main dialog until it closes.
class CapiprobeApp : public QApplication {
public:
    CapiprobeApp(int& argc, char** argv);
    int InitInstance();
};
