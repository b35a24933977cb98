#pragma once
#include <QApplication>

#include <string>

// The application: starts the shared services, then runs the main dialog until it closes.
class CroomseedApp : public QApplication {
public:
    CroomseedApp(int& argc, char** argv);
    int InitInstance();
};

// The start-up line of the trace log: "Built on <build date> Version: <version>".
std::string BuildBanner();
