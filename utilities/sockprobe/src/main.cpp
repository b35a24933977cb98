// sockprobe: listens on a TCP port as an HTTP or raw TCP server and prints everything it receives,
// or posts one room-status or inventory test packet.
#include "console_out.h"
#include "foundation/options.h"
#include "https/request_deadline.h"
#include "listeners.h"
#include "platform/crt.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "probe_log.h"
#include "shutdown.h"
#include "test_posts.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// Windows error mode bits: no critical-error box, no fault box.
constexpr uint32_t SEM_FAILCRITICALERRORS = 0x0001;
constexpr uint32_t SEM_NOGPFAULTERRORBOX = 0x0002;

const char* const kBuildDate = __DATE__;

void TraceWrite(const std::string& text, const std::string& prefix)
{
    if (text.empty())
        return;
    ProbeLog(kSockprobeModule, 6, prefix.empty() ? text : prefix + text);
}

void LogBanner(const std::string& version)
{
    TraceWrite("SOCKPROBE - Built on " + std::string(kBuildDate) + " Version: " + version, "");
}

void PrintUsageHeader()
{
    Print(std::string("SOCKPROBE.EXE - ") + "8.0.26.0" + " Built: " + kBuildDate + "\r\n");
    Print("Pelmora hospitality interface tools\r\n");
    Print("Copyright (c) Pelmora. All rights reserved.\r\n");
    PrintLine("\r\n\r\nWeb services test application.");
    for (const char* line : {"\r\nOptions: ", "-h or -?  Expanded help.", "-p        Port number to use.",
                             "-raw      Read raw TCP traffic. No response will be sent.",
                             "-isi      Perform a test inventory post. Run with -h for options.",
                             "-rsi      Perform a test room status post. Run with -h for options.", ""})
        PrintLine(line);
}

void PrintHelp()
{
    for (const char* line : {"\r\nInventory / Room Status testing.",
                             "  Options:",
                             "  -isi <protocol> Perform a inventory test post using the specified protocol",
                             "  -rsi <protocol> Perform a room status test post using the specified protocol",
                             "  -url URL to send post.",
                             "\r\n  Protocol options.",
                             "          jazz - Post special XML packet for Jazz.",
                             "          json - Post json packet.",
                             "          form - Post as a form post.",
                             "          xml - Post XML packet.",
                             "\r\n  Optional arguments:",
                             "  -description Item or status description.",
                             "  -room   Room number to use.",
                             "  -id     User id.",
                             "  -fname  First name of user.",
                             "  -lname  Last name of user.",
                             "  -count  Quanity of items for inventory post.",
                             "  -code   Status code for room status post.",
                             "  -item   Item ID for inventory post.",
                             "  -category Category ID for inventory post.",
                             "\r\n  Example: sockprobe -rsi jazz -url http://127.0.0.1/rsi"})
        PrintLine(line);
}

// Worker threads of the servers. The pool lives to the end of the process, so connections still
// being served at the stop end with the process instead of holding up its exit.
Poco::ThreadPool& ServerThreads()
{
    static Poco::ThreadPool* pool = new Poco::ThreadPool;
    return *pool;
}

// Serves the port until the shutdown event is set; returns the exit code.
int Listen(Poco::UInt16 port, bool raw)
{
    SEMAPHORE::EventSemaphore shutdown;
    if (!OpenShutdownEvent(shutdown)) {
        PrintLine("Server not running, shutting down.");
        return 0;
    }
    PrintLine("Press Ctrl-C to stop.");
    PrintLine("Listening on: " + std::to_string(port) + "\r\n");

    try {
        // All IPv4 interfaces; no port sharing, so a busy port is an error.
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), port), true, false);
        socket.listen(64);
        if (raw) {
            Poco::Net::TCPServer server(new RawPacketConnectionFactory, ServerThreads(), socket);
            server.start();
            WaitForShutdown(shutdown);
            server.stop();
        } else {
            // A request (its head, then each 8192 bytes of its body) must arrive within this time.
            const int seconds = PLATFORM::StandInSettingInt("SockprobeRequestSeconds", 10);
            Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
            Poco::Net::TCPServer server(
                new HTTPS::DeadlineConnectionFactory(params, new RestRequestHandlerFactory,
                                              std::chrono::seconds(seconds > 0 ? seconds : 10)),
                ServerThreads(), socket, params);
            server.start();
            WaitForShutdown(shutdown);
            server.stop();
        }
    } catch (const Poco::Exception& e) {
        PrintLine("Error: " + e.displayText());
        return 1;
    } catch (const std::exception& e) {
        PrintLine(std::string("Error: ") + e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    PLATFORM::IgnoreSigpipe();  // a peer closing mid-send must not end the process

    ProbeLogStart(kSockprobeModule);
    LogBanner(ProbeVersionText());
    PrintUsageHeader();
    // The trace folder and the time-outs come from the registry file: one that cannot be used is
    // said (the defaults apply). No file at the default place needs no word: sockprobe runs on
    // its defaults.
    const PLATFORM::RegistryStatus registry = PLATFORM::RegistryFileStatus();
    if (!registry.read && (PLATFORM::RegistryFileNamed() || !registry.missing))
        PrintLine(Printable(registry.problem));
    PLATFORM::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    OptionMap options;
    ParseOptions(argc, argv, &options);

    if (FindOption(options, "H") != nullptr || FindOption(options, "?") != nullptr || options.empty()) {
        PrintHelp();
        if (options.empty()) {
            Print("\r\npress any key");
            PLATFORM::ReadKeyNoEcho();  // returns at once without a terminal
        }
        return 0;
    }

    PLATFORM::SetConsoleCtrlHandler(ConsoleCtrlHandler, true);
    CreateShutdownEvent();

    if (FindOption(options, "RSI") != nullptr) {
        PostRSI(options);
        return 0;
    }
    if (FindOption(options, "ISI") != nullptr) {
        PostISI(options);
        return 0;
    }

    const std::string* portText = FindOption(options, "P");
    if (portText == nullptr) {
        PrintLine("No port number specified.");
        return 1;
    }
    const int32_t port = PLATFORM::Atoi(*portText);
    if (port < 1 || port > 65535) {
        PrintLine("Invalid port number specified.");
        return 1;
    }
    return Listen(static_cast<Poco::UInt16>(port), FindOption(options, "RAW") != nullptr);
}
