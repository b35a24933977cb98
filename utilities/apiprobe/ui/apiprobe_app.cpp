#include "apiprobe_app.h"

#include "apiprobe_dlg.h"
#include "https/https_client.h"

#include <csignal>

CapiprobeApp::CapiprobeApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("apiprobe"));
}

int CapiprobeApp::InitInstance()
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that goes away must not end the program
    HTTPS::InitializeClient();
    CapiprobeDlg dialog;
    dialog.show();
    return exec();
}
