#include "roomseed_app.h"

#include "module_id.h"
#include "roomseed_dlg.h"

#include "foundation/activity.h"
#include "foundation/helpers.h"
#include "foundation/tracelog.h"
#include "platform/settings.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using ROOMSEED::kRoomseedModule;
const char* const kBuildDate = __DATE__;

}  // namespace

std::string BuildBanner()
{
    const std::string version = PLUTIL::GetVersionString(".");
    char text[256];
    std::snprintf(text, sizeof text, "Built on %s Version: %s", kBuildDate, version.c_str());
    return text;
}

CroomseedApp::CroomseedApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("roomseed"));
}

int CroomseedApp::InitInstance()
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that goes away must not end the program

    // The activity thread hosts the process's activity sender until the exit handler stops it.
    std::thread(PLUTIL::ActivityThread).detach();
    std::atexit(PLUTIL::ActivityThreadExit);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    PLUTIL::Logs().OpenLog(true, static_cast<uint32_t>(kRoomseedModule));
    if (PLUTIL::LogsControl::DefaultModule() == 0) {
        PLUTIL::LogsControl::SetDefaultModule(kRoomseedModule);
        std::atexit(PLUTIL::ShutdownLogs);
    }
    TraceLog(kRoomseedModule, 6, BuildBanner(), std::string(), 0);
    // Every setting comes from the registry file: one that cannot be used is said (the defaults
    // apply meanwhile).
    const PLATFORM::RegistryStatus registry = PLATFORM::RegistryFileStatus();
    if (!registry.read) {
        const std::string problem = PLUTIL::EscapeControls(registry.problem);
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) %s", PL_FUNC, __LINE__, problem.c_str());
        std::fprintf(stderr, "roomseed: %s\n", problem.c_str());
    }

    // The dialog (and with it the HTTP listener threads) is gone before the exit handlers run.
    // The program ends with the dialog, not with whichever window closes last (the start-up
    // message box closes before the dialog shows).
    setQuitOnLastWindowClosed(false);
    CroomseedDlg dialog;
    QObject::connect(&dialog, &QDialog::finished, this, &QCoreApplication::quit);
    dialog.show();
    exec();
    return 0;
}
