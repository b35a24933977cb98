// sockprobe run as a child process against listeners and clients of the test's own on 127.0.0.1.
#include "probe_process.h"
#include "test_ca.h"
#include "testsupport/peer_listener.h"
#include "testsupport/registry_fixture.h"

#include <Poco/File.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Port 0 lets the system pick a free port when a socket binds to this address; FreePort, the
// port-in-use test and every fixture server bind to it.
const Poco::Net::SocketAddress kAnyLoopbackPort("127.0.0.1", 0);

// A port on 127.0.0.1 that was free a moment ago.
Poco::UInt16 FreePort()
{
    // The socket is never put into listening state and closes when the function returns, so the
    // port number is handed back unbound for a child process to claim.
    Poco::Net::ServerSocket s;
    // The two false arguments turn off address and port reuse, so the number returned is one that
    // no other socket held at that moment.
    s.bind(kAnyLoopbackPort, false, false);
    return s.address().port();
}

std::string Str(Poco::UInt16 port) { return std::to_string(port); }

// Connects to a listener that may still be starting.
Poco::Net::StreamSocket ConnectWithRetry(Poco::UInt16 port)
{
    // The 10 s deadline covers all attempts together, but each connect may still take up to its
    // own 2 s timeout. For example, an attempt started at 9.9 s can run until 11.9 s before the
    // error is rethrown.
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        try {
            Poco::Net::StreamSocket s;
            s.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(2, 0));
            return s;
        } catch (const Poco::Exception&) {
            // Once the deadline has passed, the last connect error is rethrown unchanged, so the
            // test reports the real cause rather than a generic timeout.
            if (std::chrono::steady_clock::now() >= end)
                throw;
            // A short pause between attempts keeps the loop from spinning while the child process
            // is still setting up its listener.
            std::this_thread::sleep_for(50ms);
        }
    }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Holds what a test checks about one response: the status line, the headers in the order they were
// received, whether a length was declared, and the whole body.
struct HttpResult {
    int status = 0;
    std::string reason;
    Headers headers;
    // Lets a test tell a response that declared Content-Length apart from one whose body simply
    // ends when the connection closes.
    bool hasContentLength = false;
    std::string body;
};

// One request with a POCO client; retries while the listener is not up yet.
HttpResult Request(Poco::UInt16 port, const std::string& method, const std::string& uri, const std::string& body,
                   bool chunked = false, bool withLength = true)
{
    // Same deadline pattern as ConnectWithRetry, but only a refused connection is retried. A
    // timeout, a reset or a protocol error propagates on the first attempt.
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        try {
            // A new session is made for each attempt, so a failed connect leaves nothing behind
            // for the next try.
            Poco::Net::HTTPClientSession session("127.0.0.1", port);
            session.setTimeout(Poco::Timespan(10, 0));
            Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
            // The listener test searches its printed request for this header line, to confirm that
            // headers from the client are echoed.
            request.set("X-Probe", "one");
            // Chunked framing takes precedence over withLength. With both flags false, the request
            // carries no length header at all; the GET calls rely on this so their request has no
            // body framing.
            if (chunked)
                request.setChunkedTransferEncoding(true);
            else if (withLength)
                request.setContentLength(static_cast<std::streamsize>(body.size()));
            // The body is written to the request stream that sendRequest returns. In chunked mode,
            // the library does the chunk framing.
            session.sendRequest(request) << body;
            Poco::Net::HTTPResponse response;
            std::istream& in = session.receiveResponse(response);
            HttpResult r;
            r.status = response.getStatus();
            r.reason = response.getReason();
            // Every header pair is copied in the order the response iterator yields it; the
            // listener test checks Date first and then five headers in a fixed order.
            for (const auto& h : response)
                r.headers.push_back(h);
            r.hasContentLength = response.hasContentLength();
            std::ostringstream b;
            // The body is read to the end of the stream. For a response without a length, that
            // means reading until the server closes the connection.
            Poco::StreamCopier::copyStream(in, b);
            r.body = b.str();
            return r;
        } catch (const Poco::Net::ConnectionRefusedException&) {
            if (std::chrono::steady_clock::now() >= end)
                throw;
            std::this_thread::sleep_for(50ms);
        }
    }
}

class ProbeTest : public ::testing::Test {
protected:
    // Each test gets its own state folder, so child processes of different tests never share a
    // shutdown event.
    HTTPSTEST::TempDir state_;
};

// ---------------------------------------------------------------- command line and messages

struct RunCase {
    const char* name;
    // Every "{closed}" in an argument is replaced by the same port number before the run.
    std::vector<std::string> args;  // "{closed}" stands for a port nobody listens on
    // Exit code the child must return under ProbeProcess::Run.
    int exitCode;
    // Substrings that must all appear in the output; they also go through the "{closed}"
    // replacement.
    std::vector<std::string> expected;
    // Substrings that must not appear; unlike expected, these are searched exactly as written,
    // without replacement.
    std::vector<std::string> absent;
};

// Makes gtest print only the case name for a failing parameter, instead of dumping the bytes of
// the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// The last line of the help text. Finding it shows that the help was printed to the end.
const char* const kHelpEnd = "\r\n  Example: sockprobe -rsi jazz -url http://127.0.0.1/rsi\n";

// Each entry is one complete child run with the listed arguments. The help cases differ in whether
// the "press any key" prompt follows the help.
const RunCase kRunCases[] = {
    {"NoArgumentsShowHelpAndWaitForKey", {}, 0,
     {"SOCKPROBE.EXE - 8.0.26.0 Built: ", "\r\n\r\nWeb services test application.\n",
      "\r\nOptions: \n-h or -?  Expanded help.\n-p        Port number to use.\n"
      "-raw      Read raw TCP traffic. No response will be sent.\n"
      "-isi      Perform a test inventory post. Run with -h for options.\n"
      "-rsi      Perform a test room status post. Run with -h for options.\n\n",
      "\r\nInventory / Room Status testing.\n  Options:\n"
      "  -isi <protocol> Perform a inventory test post using the specified protocol\n",
      "  -count  Quanity of items for inventory post.\n", kHelpEnd, "\r\npress any key"},
     {}},
    {"BareArgumentIsNoOption", {"7101"}, 0, {kHelpEnd, "\r\npress any key"}, {}},
    {"HelpWinsOverPost", {"-h", "-rsi", "json", "-url", "http://127.0.0.1:{closed}/"}, 0, {kHelpEnd},
     {"Post(", "press any key"}},
    {"QuestionMarkHelp", {"-?"}, 0, {kHelpEnd}, {"press any key"}},
    {"PortZero", {"-p", "0"}, 1, {"Invalid port number specified.\n"}, {"Listening"}},
    {"PortNegativeIsAnOption", {"-p", "-5"}, 1, {"Invalid port number specified.\n"}, {"Listening"}},
    {"PortNotANumber", {"-p", "abc"}, 1, {"Invalid port number specified.\n"}, {}},
    {"PortTooLarge", {"-p", "70000"}, 1, {"Invalid port number specified.\n"}, {}},
    {"RawWithoutPort", {"-raw"}, 1, {"No port number specified.\n"}, {}},
    {"PostWithoutUrl", {"-rsi", "json", "-p", "8080"}, 0, {"Post(985) Error: No URL given\n"}, {"Listening"}},
    {"InvalidUrl", {"-rsi", "-url", "http://127.0.0.1:99999/"}, 0, {"Post(990) Error: Invalid URL: "}, {"Posting"}},
    {"RawConnectRefused", {"-isi", "-raw", "-url", "http://127.0.0.1:{closed}/isi"}, 0,
     {"Post(1025) 127.0.0.1 {closed}\n", "Post(1035) Error: "}, {"Posting:"}},
    {"HttpConnectRefused", {"-rsi", "-url", "http://127.0.0.1:{closed}/rsi"}, 0,
     {"Sending request\nPOST /rsi/ HTTP/1.1\r\n", "Post(1286) Error: "}, {"Received"}},
    {"HttpsConnectRefused", {"-rsi", "-url", "https://127.0.0.1:{closed}/rsi"}, 0,
     {"Posting:\r\n<?xml", "Post(1192) Error: "}, {"Received"}},
};

// Combines the per-test state folder with a RunCase parameter.
class ProbeRunTable : public ProbeTest, public ::testing::WithParamInterface<RunCase> {};

std::string Substitute(std::string text, const std::string& closed)
{
    const std::string mark = "{closed}";
    for (auto pos = text.find(mark); pos != std::string::npos; pos = text.find(mark))
        text.replace(pos, mark.size(), closed);
    return text;
}

TEST_P(ProbeRunTable, PrintsAndExits)
{
    const RunCase& c = GetParam();
    // One port per case, used both in the arguments and in the expected texts, so any message that
    // names the port matches.
    const std::string closed = Str(FreePort());
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(Substitute(a, closed));
    std::string out;
    // Run waits up to its default 30 s. The collected output is attached to the failure so a wrong
    // exit code can be diagnosed.
    EXPECT_EQ(ProbeProcess::Run(state_.path(), args, out), c.exitCode) << out;
    for (const auto& e : c.expected)
        EXPECT_NE(out.find(Substitute(e, closed)), std::string::npos) << "missing: " << e << "\n--- output:\n" << out;
    for (const auto& a : c.absent)
        EXPECT_EQ(out.find(a), std::string::npos) << "unexpected: " << a << "\n--- output:\n" << out;
}

// Test names come from RunCase::name. They must be unique and made of letters and digits, which
// every entry in the table is.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeRunTable, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, RegistryFileThatCannotBeUsedIsSaidAndTheDefaultsApply)
{
    // Each returned case gives a name, a registry file to point the child at, and the message the
    // child should print about it.
    std::vector<TESTSUPPORT::UnusableRegistry> cases = TESTSUPPORT::UnusableRegistries(state_.path());
    // sockprobe needs no registry: no file at the default place goes unsaid.
    if (::access("/etc/corvel/registry.ini", F_OK) != 0)
        cases.push_back({"none at the default place", "", ""});  // nothing said
    for (const TESTSUPPORT::UnusableRegistry& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // Each case runs "-h" with the registry variable pointing at the case file. Exit 0 and the
        // complete help show that the run went on with the defaults.
        EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-h"}, out, {{"CORVEL_REGISTRY", c.file}}), 0) << out;
        EXPECT_NE(out.find(kHelpEnd), std::string::npos) << out;
        // An empty said means no registry message at all, checked by the absence of "Registry
        // file" anywhere in the output.
        if (c.said.empty())
            EXPECT_EQ(out.find("Registry file"), std::string::npos) << out;
        else
            EXPECT_NE(out.find(c.said + "\n"), std::string::npos) << out;
    }
}

TEST_F(ProbeTest, PortInUseIsAnError)
{
    // A listening socket holds the port, so the child's own bind on it must fail.
    Poco::Net::ServerSocket taken;
    taken.bind(kAnyLoopbackPort, false, false);
    taken.listen();
    std::string out;
    // Exit code 1, and "Listening on: " appears before the error, so the listening line is printed
    // before the bind is attempted.
    EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-p", Str(taken.address().port())}, out), 1) << out;
    EXPECT_NE(out.find("Listening on: "), std::string::npos) << out;
    EXPECT_NE(out.find("\nError: "), std::string::npos) << out;
}

TEST_F(ProbeTest, BannerIsATraceLineEchoedToTheConsole)
{
    // The test creates the trace folder under the data folder before the start, so the trace file
    // can be written and read back below.
    Poco::File(state_.file("data/TRACELOGS")).createDirectories();
    ProbeProcess probe(state_.path(), {"-h"});
    // "-h" returns on its own without waiting for a key, so the process can be waited on directly.
    EXPECT_EQ(probe.waitExit(30s), 0);
    // Echo: log name, time stamp, text, CR LF.
    const std::regex echo("LOG1067 \\d{4}/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d:\\d{3} "
                          "SOCKPROBE - Built on [A-Z][a-z]{2} [ \\d]\\d \\d{4} Version: 8\\.0\\.26\r\n");
    const std::string raw = probe.rawOutput();
    EXPECT_TRUE(std::regex_search(raw, echo)) << raw;
    // output() leaves out the echoed trace lines, so the banner must appear only in rawOutput().
    EXPECT_EQ(probe.output().find("SOCKPROBE - Built on"), std::string::npos);

    // The trace file of module 1067 holds it at level 6.
    std::ifstream file(state_.file("data/TRACELOGS/LOG1067.ltt"), std::ios::binary);
    // Reads the whole trace file in binary mode, so CR LF pairs are kept exactly.
    const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The level is written as eight zero-padded digits in front of the text.
    EXPECT_NE(lines.find(" 00000006 SOCKPROBE - Built on "), std::string::npos) << lines;
}

TEST_F(ProbeTest, ListenerWithoutShutdownEventEndsAtOnce)
{
    // A plain file where the kernel object folder should be: the shutdown event cannot be created.
    std::ofstream(state_.file("kobj")) << "not a folder";
    const Poco::UInt16 port = FreePort();
    std::string out;
    // Exit code 0 even though no event could be made, and no "Listening on: " line, so the event
    // is checked before the listener is started.
    EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-p", Str(port)}, out), 0) << out;
    EXPECT_NE(out.find("\nServer not running, shutting down.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Listening on: "), std::string::npos) << out;
}

// ---------------------------------------------------------------- listeners

TEST_F(ProbeTest, HttpListenerPrintsRequestsAndAnswersWithHeadersOnly)
{
    const Poco::UInt16 port = FreePort();
    const std::string local = "127.0.0.1:" + Str(port);
    // The "x" suffix checks that only the leading digits of the port argument are used, since the
    // listening line shows the plain number.
    ProbeProcess probe(state_.path(), {"-p", Str(port) + "x"});  // only the leading digits count
    // The exact text, including the CR LF and the blank line, pins down the start-up message
    // layout.
    ASSERT_TRUE(probe.waitForOutput("Press Ctrl-C to stop.\nListening on: " + Str(port) + "\r\n\n", 10s))
        << probe.output();

    // A GET with escaped path and query and no length header. Its printed Path and Query are
    // checked further down.
    HttpResult get = Request(port, "GET", "/echo%20it/x?name=a%26b&z=1", "", false, false);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.reason, "OK");
    // No declared length and an empty body mean the answer is headers only, and its end is marked
    // by the connection closing.
    EXPECT_FALSE(get.hasContentLength);
    EXPECT_EQ(get.body, "");
    // Exactly six headers: Date followed by the five in rest.
    ASSERT_EQ(get.headers.size(), 6u);
    EXPECT_EQ(get.headers[0].first, "Date");
    // The response is printed with "Connection: close"; sending a response without a length makes
    // the server library write it as "Close".
    EXPECT_EQ(Poco::icompare(get.headers[1].second, "close"), 0);
    get.headers[1].second = "close";
    const Headers rest{
        {"Connection", "close"},
        {"Content-Language", "en"},
        {"User-Agent", "Pelmora/8.0.26 SOCKPROBE"},
        {"Access-Control-Allow-Origin", "*"},
        {"Location", local}};
    // The five headers after Date must match in both value and order.
    EXPECT_EQ(Headers(get.headers.begin() + 1, get.headers.end()), rest);

    // A POST with a declared length, whose body must be printed after the headers.
    EXPECT_EQ(Request(port, "POST", "/post", "hello body").status, 200);
    // The listener answers without reading a chunked body and closes, so the client's last chunk may
    // meet a closed connection; the printed blocks below show the request and its 200 answer.
    try {
        // A chunked POST. An IOException here is swallowed because the listener may close before
        // the client has sent the last chunk.
        EXPECT_EQ(Request(port, "POST", "/chunked", "chunk-secret", true).status, 200);
    } catch (const Poco::IOException&) {
    }
    // A POST with zero length, whose printed block must contain only headers.
    EXPECT_EQ(Request(port, "POST", "/zero", "").status, 200);
    // Targets with a bad escape are printed (the bad part as it came) and answered like any other.
    EXPECT_EQ(Request(port, "GET", "/bad%zz?q=%41", "", false, false).status, 200);
    // "%4" is an escape cut short, so it is expected to be printed as it came.
    EXPECT_EQ(Request(port, "GET", "/a%20b?q=%4", "", false, false).status, 200);

    // The start of each printed response block, up to the Date value, which changes from run to
    // run.
    const std::string responseBlock = "\r\nResponse:\n200 OK HTTP/1.1\r\nDate: ";
    // Everything after the Date value in a printed response block, ending with the blank lines
    // after the block.
    const std::string responseTail = "\r\nConnection: close\r\nContent-Language: en\r\n"
                                     "User-Agent: Pelmora/8.0.26 SOCKPROBE\r\nAccess-Control-Allow-Origin: *\r\n"
                                     "Location: " + local + "\r\n\r\n\r\n\n";
    // The last line of a block is printed after the response went out: wait for all six.
    const auto countTails = [&] {
        const std::string text = probe.output();
        std::size_t n = 0;
        for (auto pos = text.find(responseTail); pos != std::string::npos; pos = text.find(responseTail, pos + 1))
            ++n;
        return n;
    };
    // Polls every 20 ms for up to 10 s until all six tails have appeared, since each one is
    // printed only after its response has been sent.
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         countTails() < 6 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(countTails(), 6u) << probe.output();
    const std::string out = probe.output();

    // Requests without a body: only header lines between the request line and the empty line.
    for (const std::string requestLine : {"GET /echo%20it/x?name=a%26b&z=1 HTTP/1.1\n", "POST /zero HTTP/1.1\n"}) {
        const auto begin = out.find(requestLine);
        ASSERT_NE(begin, std::string::npos) << out;
        // The end is the blank line just before the response block, so body text, if any, would
        // fall inside the range.
        const auto end = out.find("\n\n" + responseBlock, begin);
        ASSERT_NE(end, std::string::npos) << out;
        std::istringstream lines(out.substr(begin + requestLine.size(), end - begin - requestLine.size()));
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find(": "), std::string::npos) << "not a header line: " << line;
    }

    const std::string getBlock = "Connected:\n  Client: 127.0.0.1:";
    EXPECT_NE(out.find(getBlock), std::string::npos) << out;
    // Path and Query are printed decoded ("%20" becomes a space, "%26" becomes "&"), while the
    // request line keeps the target as it was sent.
    EXPECT_NE(out.find("\n  Server: " + local + "\n  Path: /echo it/x\n  Query: name=a&b&z=1\n"
                       "\r\nRequest:\nGET /echo%20it/x?name=a%26b&z=1 HTTP/1.1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("X-Probe: one\n"), std::string::npos) << out;
    // A request without a query still prints the Query label, with nothing after it.
    EXPECT_NE(out.find("\n  Path: /zero\n  Query: \n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  Path: /bad%zz\n  Query: q=A\n\r\nRequest:\nGET /bad%zz?q=%41 HTTP/1.1\n"),
              std::string::npos)
        << out;
    // The cut-short "%4" stays as it came, while "%20" in the same path is decoded.
    EXPECT_NE(out.find("\n  Path: /a b\n  Query: q=%4\n"), std::string::npos) << out;
    // The body is printed after the blank line that ends the headers, right before the response
    // block.
    EXPECT_NE(out.find("\n\nhello body\n" + responseBlock), std::string::npos) << out;
    // The chunked body is never read, so its text must not appear in the output.
    EXPECT_EQ(out.find("chunk-secret"), std::string::npos) << out;
    EXPECT_NE(out.find("Transfer-Encoding: chunked\n"), std::string::npos) << out;

    // Every request printed its response block with the six headers.
    std::size_t blocks = 0;
    // For each response block, the first CR LF after the Date value must be where the tail starts,
    // so no other header can sit between Date and Connection.
    for (auto pos = out.find(responseBlock); pos != std::string::npos; pos = out.find(responseBlock, pos + 1)) {
        const auto tail = out.find(responseTail, pos);
        EXPECT_NE(tail, std::string::npos);
        EXPECT_EQ(out.find("\r\n", pos + responseBlock.size()), tail) << "extra header in block " << blocks;
        ++blocks;
    }
    // Six blocks, one for each request: the GET, the POST, the chunked POST, the zero-length POST
    // and the two bad-escape GETs.
    EXPECT_EQ(blocks, 6u);

    // Ctrl-C goes through the normal stop path and ends the process with exit code 0.
    probe.interrupt();
    EXPECT_EQ(probe.waitExit(15s), 0) << probe.output();
}

TEST_F(ProbeTest, RawListenerPrintsBytesBetweenConnectAndDisconnect)
{
    const Poco::UInt16 port = FreePort();
    ProbeProcess probe(state_.path(), {"-raw", "-p", Str(port)});
    ASSERT_TRUE(probe.waitForOutput("Listening on: " + Str(port) + "\r\n\n", 10s)) << probe.output();

    Poco::Net::StreamSocket peer = ConnectWithRetry(port);
    // The peer's local address is what the listener sees as the remote end. It is used to build
    // the expected Connect and Disconnect lines.
    const std::string peerText = peer.address().toString();
    ASSERT_TRUE(probe.waitForOutput("\r\nConnect from " + peerText + "\n", 10s)) << probe.output();
    // A NUL byte in the middle of the data. The wait below expects "abc", so the raw listener
    // prints the NUL as nothing.
    const char first[] = {'a', 'b', '\0', 'c'};
    peer.sendBytes(first, sizeof first);
    ASSERT_TRUE(probe.waitForOutput("abc", 10s)) << probe.output();
    // Leaves a gap between the two sends, so they reach the listener in separate reads.
    std::this_thread::sleep_for(300ms);
    // Ten bytes: a CR LF followed by "line two".
    peer.sendBytes("\r\nline two", 10);
    peer.close();

    // The connect line, both pieces of data and the disconnect line must appear as one unbroken
    // piece of text.
    const std::string expected = "\r\nConnect from " + peerText + "\nabc\r\nline two\r\nDisconnect from " + peerText + "\n";
    ASSERT_TRUE(probe.waitForOutput(expected, 10s)) << probe.output();

    // Nothing was ever sent back.
    Poco::Net::StreamSocket second = ConnectWithRetry(port);
    second.sendBytes("x", 1);
    // With a 300 ms receive timeout, a timeout rather than data or a close shows that the raw
    // listener writes nothing back.
    second.setReceiveTimeout(Poco::Timespan(0, 300000));
    char c;
    EXPECT_THROW(second.receiveBytes(&c, 1), Poco::TimeoutException);
    const std::string secondText = second.address().toString();
    second.close();
    // The single byte is followed by CR LF and the disconnect line for the second peer.
    ASSERT_TRUE(probe.waitForOutput("x\r\nDisconnect from " + secondText + "\n", 10s))
        << probe.output();

    probe.interrupt();
    EXPECT_EQ(probe.waitExit(15s), 0) << probe.output();
}

TEST_F(ProbeTest, CtrlCStopsEveryListenerAndALaterOneRunsNormally)
{
    const Poco::UInt16 p1 = FreePort();
    const Poco::UInt16 p2 = FreePort();
    // Both processes use the same state folder, so they share one shutdown event.
    ProbeProcess http(state_.path(), {"-p", Str(p1)});
    ProbeProcess raw(state_.path(), {"-p", Str(p2), "-raw"});
    // A served request and a completed raw connection show that both listeners are up before the
    // interrupt.
    ASSERT_EQ(Request(p1, "GET", "/", "", false, false).status, 200);
    ConnectWithRetry(p2).close();
    ASSERT_TRUE(raw.waitForOutput("\r\nDisconnect from ", 10s)) << raw.output();

    // Only the HTTP process is interrupted; the raw one is expected to end through the shared
    // event, also with exit code 0.
    http.interrupt();
    EXPECT_EQ(http.waitExit(15s), 0) << http.output();
    EXPECT_EQ(raw.waitExit(15s), 0) << raw.output();

    const Poco::UInt16 p3 = FreePort();
    // A new listener in the same folder must still be running after a request and 300 ms, which
    // shows that the earlier stop does not carry over to it.
    ProbeProcess later(state_.path(), {"-p", Str(p3)});
    EXPECT_EQ(Request(p3, "GET", "/later", "", false, false).status, 200);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(later.running()) << later.output();
    later.interrupt();
    EXPECT_EQ(later.waitExit(15s), 0) << later.output();
}

TEST_F(ProbeTest, CtrlCEndsTheProcessWhilePeersAreStillConnected)
{
    const Poco::UInt16 port = FreePort();
    ProbeProcess probe(state_.path(), {"-raw", "-p", Str(port)});
    Poco::Net::StreamSocket peer = ConnectWithRetry(port);
    peer.sendBytes("held", 4);
    ASSERT_TRUE(probe.waitForOutput("held", 10s)) << probe.output();

    // The process must exit within 5 s even though a peer still holds an open connection.
    const auto start = std::chrono::steady_clock::now();
    probe.interrupt();
    EXPECT_EQ(probe.waitExit(15s), 0) << probe.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The connection was not told about the stop.
    EXPECT_EQ(probe.output().find("Disconnect from"), std::string::npos) << probe.output();
}

TEST_F(ProbeTest, TermEndsOneListenerAndConsoleCloseStopsTheOthers)
{
    const Poco::UInt16 p1 = FreePort();
    const Poco::UInt16 p2 = FreePort();
    const Poco::UInt16 p3 = FreePort();
    ProbeProcess killed(state_.path(), {"-p", Str(p1)});
    ProbeProcess closed(state_.path(), {"-p", Str(p2)});
    ProbeProcess other(state_.path(), {"-raw", "-p", Str(p3)});
    ASSERT_EQ(Request(p1, "GET", "/", "", false, false).status, 200);
    ASSERT_EQ(Request(p2, "GET", "/", "", false, false).status, 200);
    ConnectWithRetry(p3).close();

    // SIGTERM ends this process with a non-zero status, and the other two must keep serving
    // afterwards.
    killed.signal(SIGTERM);
    EXPECT_NE(killed.waitExit(15s), 0);  // ended by the signal, not through the shutdown event
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(closed.running()) << closed.output();
    EXPECT_TRUE(other.running()) << other.output();
    // A request served after the kill shows the second listener is not only alive but still
    // answering.
    EXPECT_EQ(Request(p2, "GET", "/still", "", false, false).status, 200);

    // SIGHUP makes the process stop through the shared event, so both it and the raw listener exit
    // with 0.
    closed.signal(SIGHUP);
    EXPECT_EQ(closed.waitExit(15s), 0) << closed.output();
    EXPECT_EQ(other.waitExit(15s), 0) << other.output();
}

// ---------------------------------------------------------------- hostile peers

// Peak resident memory of a process in kB (VmHWM), 0 when unknown.
long PeakResidentKb(long pid)
{
    // A /proc status line reads like "VmHWM:   5120 kB". stol skips the leading spaces and stops
    // at the space before "kB", giving 5120. Returns 0 if the file cannot be read or has no such
    // line.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Sends the bytes on a new connection, ends the sending side and returns what comes back until
// the listener closes.
std::string Exchange(Poco::UInt16 port, const std::string& bytes)
{
    Poco::Net::StreamSocket s = ConnectWithRetry(port);
    // The 10 s receive timeout bounds the wait for a listener that never closes; receiveBytes
    // throws when it runs out.
    s.setReceiveTimeout(Poco::Timespan(10, 0));
    s.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    // Ending the sending side tells the listener that no more request bytes will come.
    s.shutdownSend();
    std::string reply;
    char buf[4096];
    // Reads until receiveBytes returns 0, which means the listener has closed the connection.
    for (int n; (n = s.receiveBytes(buf, sizeof buf)) > 0;)
        reply.append(buf, static_cast<std::size_t>(n));
    return reply;
}

TEST_F(ProbeTest, HugeBodyIsPrintedInBoundedSteps)
{
    const Poco::UInt16 port = FreePort();
    ProbeProcess probe(state_.path(), {"-p", Str(port)});
    ASSERT_TRUE(probe.waitForOutput("Listening on: " + Str(port), 10s)) << probe.output();
    // The baseline is the peak memory after start-up, so only the growth caused by the body is
    // measured.
    const long before = PeakResidentKb(probe.pid());
    ASSERT_GT(before, 0);

    // A declared length of 2 GiB and 64 MiB actually sent before the peer stops sending.
    Poco::Net::StreamSocket s = ConnectWithRetry(port);
    s.setReceiveTimeout(Poco::Timespan(20, 0));
    // The declared length of 2147483648 is one more than the largest signed 32-bit value, far
    // beyond what is actually sent.
    const std::string head = "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 2147483648\r\n\r\n";
    s.sendBytes(head.data(), static_cast<int>(head.size()));
    // One chunk is 1 MiB. Sixty-four sends make 64 MiB, each of which must be accepted in full.
    const std::string chunk(1 << 20, 'b');
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(s.sendBytes(chunk.data(), static_cast<int>(chunk.size())), static_cast<int>(chunk.size()));
    // Ending the sending side long before the declared length is reached forces the listener to
    // stop at the end of the stream.
    s.shutdownSend();
    char c;
    ASSERT_GT(s.receiveBytes(&c, 1), 0) << "no answer after the body";

    const long grown = PeakResidentKb(probe.pid()) - before;
    // Growth must stay below 24 MiB. That is well under the 64 MiB sent, so the body cannot have
    // been held in memory whole.
    EXPECT_LT(grown, 24 * 1024) << "peak resident memory grew by " << grown << " kB";
    // A following request must still be served, showing that the listener came through the huge
    // body intact.
    EXPECT_EQ(Request(port, "GET", "/after", "", false, false).status, 200);
    ASSERT_TRUE(probe.waitForOutput("Path: /after", 10s));
    const std::string out = probe.output();
    EXPECT_NE(out.find("Content-Length: 2147483648\n\nbbbb"), std::string::npos);
    // At least 24576 'b's in one run, so the body really was printed, not only its first bytes.
    EXPECT_NE(out.find(std::string(8192 * 3, 'b')), std::string::npos);
}

struct DripCase {
    const char* name;
    // Sent in a single send right after connecting.
    std::string start;  // sent at once
    // then one byte of this every 100 ms, while the connection is open
    std::string drip;
};

void PrintTo(const DripCase& c, std::ostream* os) { *os << c.name; }

class SlowPeerTable : public ProbeTest, public ::testing::WithParamInterface<DripCase> {};

TEST_P(SlowPeerTable, OtherClientsAreServedWhileSlowOnesDrip)
{
    const DripCase& c = GetParam();
    const Poco::UInt16 port = FreePort();
    // The child's registry gets SockprobeRequestSeconds set to 1. The test expects every dripping
    // peer to be cut within 5 s of the normal request.
    ProbeProcess probe(state_.path(), {"-p", Str(port)}, {}, true, {{"SockprobeRequestSeconds", "1"}});
    ASSERT_TRUE(probe.waitForOutput("Listening on: " + Str(port), 10s)) << probe.output();

    // As many dripping peers as the listener has threads, each holding one.
    constexpr int kPeers = 16;
    // stop ends the dripping loops; cut counts peers whose connection the listener ended. Both are
    // shared by all peer threads.
    std::atomic<bool> stop{false};
    std::atomic<int> cut{0};
    std::vector<std::thread> peers;
    for (int i = 0; i < kPeers; ++i) {
        // Captures by reference are safe here because every thread is joined before the test body
        // returns.
        peers.emplace_back([&] {
            try {
                Poco::Net::StreamSocket s = ConnectWithRetry(port);
                s.sendBytes(c.start.data(), static_cast<int>(c.start.size()));
                for (std::size_t n = 0; !stop; ++n) {
                    std::this_thread::sleep_for(100ms);
                    // A zero-time poll checks whether the listener has sent data or closed,
                    // without blocking the drip.
                    if (s.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
                        char buf[512];
                        // A read of zero bytes means the listener closed the connection; anything
                        // it sent first is discarded.
                        if (s.receiveBytes(buf, sizeof buf) <= 0) {
                            ++cut;  // closed by the listener
                            return;
                        }
                    }
                    // Cycles through drip one byte at a time: with "x" it always sends 'x', and
                    // with the longer text it wraps back to the start.
                    s.sendBytes(&c.drip[n % c.drip.size()], 1);
                }
            } catch (const Poco::Exception&) {
                // A reset during send or receive counts as cut. So does a connect that never
                // succeeds within ConnectWithRetry's deadline.
                ++cut;  // reset by the listener
            }
        });
    }
    // The pause gives all sixteen peers time to connect before the normal client tries.
    std::this_thread::sleep_for(300ms);  // the peers hold every thread now

    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    try {
        // A failed normal request is recorded as a test failure rather than thrown, so the peer
        // threads are still stopped and joined below.
        status = Request(port, "GET", "/normal", "", false, false).status;
    } catch (const Poco::Exception& e) {
        ADD_FAILURE() << "normal client not served: " << e.displayText();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // Waits up to 5 s for all sixteen peers to be cut.
    for (const auto end = std::chrono::steady_clock::now() + 5s; cut < kPeers && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    // Any peer that was never cut leaves its loop at the next 100 ms check once stop is set.
    stop = true;
    for (auto& t : peers)
        t.join();
    EXPECT_EQ(status, 200);
    // The normal client must get its answer within 5 s, even while sixteen slow peers are
    // connected.
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(cut.load(), kPeers) << "slow peers not cut off";
    EXPECT_TRUE(probe.running());
}

const DripCase kDripCases[] = {
    {"RequestHead", "G", "ET /drip HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"RequestBody", "POST /drip HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "x"},
};

INSTANTIATE_TEST_SUITE_P(Drip, SlowPeerTable, ::testing::ValuesIn(kDripCases),
                         [](const ::testing::TestParamInfo<DripCase>& info) { return std::string(info.param.name); });

struct ControlCase {
    const char* name;
    std::string request;                // sent as it is
    std::vector<std::string> expected;  // in the output
};

const ControlCase kControlCases[] = {
    {"DecodedLineBreakInPath", "GET /p%0D%0A%20%20Client:%20forged HTTP/1.1\r\nHost: x\r\n\r\n",
     {"\n  Path: /p\\x0D\\x0A  Client: forged\n", "\nGET /p%0D%0A%20%20Client:%20forged HTTP/1.1\n"}},
    {"EscapeInQuery", "GET /q?%1b[2J%1b]0;title%07 HTTP/1.1\r\nHost: x\r\n\r\n",
     {"\n  Query: \\x1B[2J\\x1B]0;title\\x07\n"}},
    {"RawEscapeInTarget", "GET /t\x1b[31m HTTP/1.1\r\nHost: x\r\n\r\n",
     {"\nGET /t\\x1B[31m HTTP/1.1\n", "  Path: /t\\x1B[31m\n"}},
    {"EscapeInHeader", "GET /h HTTP/1.1\r\nHost: x\r\nX-Esc\x01: a\x1b[2Jb\x7f\r\n\r\n",
     {"\nX-Esc\\x01: a\\x1B[2Jb\\x7F\n"}},
    {"BodyKeepsItsLayout", "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\none\r\n\ttwo\x1b[2J\x00\x08three"s,
     {"\n\none\r\n\ttwo\\x1B[2J\\x00\\x08three\n"}},
};

TEST_F(ProbeTest, ControlBytesFromPeersAreShownEscaped)
{
    const Poco::UInt16 port = FreePort();
    ProbeProcess probe(state_.path(), {"-p", Str(port)});
    ASSERT_TRUE(probe.waitForOutput("Listening on: " + Str(port), 10s)) << probe.output();
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(c.name);
        const std::string reply = Exchange(port, c.request);
        // Each reply must start with the 200 status line before its printed text is checked.
        EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply;
        for (const auto& e : c.expected)
            EXPECT_TRUE(probe.waitForOutput(e, 10s)) << "missing: " << e << "\n--- output:\n" << probe.output();
    }
    const std::string out = probe.output();
    // Checks the whole output at once: only tab, CR, LF and printable bytes may appear. Bytes of
    // 0x80 and above pass because the test converts to unsigned char before comparing.
    for (const char c : out) {
        const bool layout = c == '\t' || c == '\r' || c == '\n';
        ASSERT_TRUE(layout || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
            << "control byte " << static_cast<int>(c) << " in:\n" << out;
    }
}

TEST_F(ProbeTest, RawListenerShowsControlBytesEscapedAndKeepsLineBreaks)
{
    const Poco::UInt16 port = FreePort();
    ProbeProcess probe(state_.path(), {"-raw", "-p", Str(port)});
    ASSERT_TRUE(probe.waitForOutput("Listening on: " + Str(port), 10s)) << probe.output();
    Poco::Net::StreamSocket peer = ConnectWithRetry(port);
    const std::string peerText = peer.address().toString();
    // The text contains a forged disconnect line. The expected output shows ESC and BEL escaped,
    // CR LF and tab kept, and the NUL dropped, so "c\0d" comes out as "cd".
    const char bytes[] = "a\x1b[2Jb\r\nDisconnect from forged\x07\tc\0d";
    // sizeof bytes - 1 leaves out only the closing NUL of the literal; the embedded one is still
    // sent.
    peer.sendBytes(bytes, sizeof bytes - 1);
    peer.close();
    EXPECT_TRUE(probe.waitForOutput("a\\x1B[2Jb\r\nDisconnect from forged\\x07\tcd\r\nDisconnect from " + peerText,
                                    10s))
        << probe.output();
}

// ---------------------------------------------------------------- posts

struct Captured {
    // The mutex guards every field: the server thread writes them and the test thread reads them.
    // count counts requests, while the other fields keep only the last request.
    std::mutex mutex;
    int count = 0;
    std::string method, uri, body;
    Headers headers;
};

class CaptureHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit CaptureHandler(Captured& c) : c_(c) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        std::ostringstream body;
        // The whole body is read before the lock is taken, so the lock is never held while waiting
        // on the network.
        Poco::StreamCopier::copyStream(request.stream(), body);
        {
            std::lock_guard<std::mutex> lock(c_.mutex);
            ++c_.count;
            c_.method = request.getMethod();
            c_.uri = request.getURI();
            c_.body = body.str();
            c_.headers.assign(request.begin(), request.end());
        }
        // Every request gets a 404 with one custom header and a four-byte body, which the post
        // tests look for in the printed reply.
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        response.set("X-Fixture", "yes");
        response.setContentLength(4);
        response.send() << "nope";
    }

private:
    Captured& c_;
};

class CaptureFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit CaptureFactory(Captured& c) : c_(c) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // A new handler is made for each request, all of them writing into the same Captured.
        return new CaptureHandler(c_);
    }

private:
    Captured& c_;
};

// An HTTP server of the test on 127.0.0.1 that keeps the last request and answers 404 "nope".
class CaptureServer {
public:
    // captured is declared before socket_ and server_, so it exists before the factory refers to
    // it. socket_ is bound before server_ is built on it.
    CaptureServer()
        : socket_(kAnyLoopbackPort), server_(new CaptureFactory(captured), socket_, new Poco::Net::HTTPServerParams)
    {
        server_.start();
    }
    ~CaptureServer() { server_.stop(); }
    // The URL uses whatever port the system gave the socket.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + Str(socket_.address().port()) + path; }

    Captured captured;

private:
    Poco::Net::ServerSocket socket_;
    Poco::Net::HTTPServer server_;
};

std::string HeaderOf(const Captured& c, const std::string& name)
{
    for (const auto& h : c.headers)
        if (h.first == name)
            return h.second;
    return "<none>";
}

// Checks that the post carried a UTC timestamp in the Date header and a Content-Length matching
// the bytes actually received.
void ExpectPostHeaders(const Captured& c, const std::string& agent, const std::string& type)
{
    EXPECT_EQ(c.method, "POST");
    EXPECT_TRUE(std::regex_match(HeaderOf(c, "Date"), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")))
        << HeaderOf(c, "Date");
    EXPECT_EQ(HeaderOf(c, "User-Agent"), agent);
    EXPECT_EQ(HeaderOf(c, "Content-Type"), type);
    EXPECT_EQ(HeaderOf(c, "Content-Length"), std::to_string(c.body.size()));
}

TEST_F(ProbeTest, HttpPostSendsJsonAndPrintsBothSides)
{
    CaptureServer server;
    Captured& captured = server.captured;
    std::string out;
    EXPECT_EQ(ProbeProcess::Run(state_.path(),
                                {"-rsi", "JSON", "-url", server.url("/rsi?x=1"), "-code", "7", "-room", "7&<1"}, out),
              0);

    std::lock_guard<std::mutex> lock(captured.mutex);
    ASSERT_EQ(captured.count, 1) << out;
    // The query "?x=1" is dropped and a trailing slash is added, turning "/rsi?x=1" into "/rsi/".
    EXPECT_EQ(captured.uri, "/rsi/");
    ExpectPostHeaders(captured, "Pelmora/8.0.26 RSI/201", "application/json");
    Poco::JSON::Parser parser;
    // The room field "7&<1" must come through JSON encoding unchanged, including the ampersand and
    // the less-than sign.
    auto room = parser.parse(captured.body).extract<Poco::JSON::Object::Ptr>()->getObject("room_status")->getObject("room");
    EXPECT_EQ(room->getValue<int>("code"), 7);
    EXPECT_EQ(room->getValue<std::string>("room"), "7&<1");

    EXPECT_NE(out.find("Sending request\nPOST /rsi/ HTTP/1.1\r\nDate: "), std::string::npos) << out;
    // The printed request is followed straight away by the received response, whose status line
    // puts the reason before the code.
    EXPECT_NE(out.find("\r\nUser-Agent: Pelmora/8.0.26 RSI/201\r\nContent-Length: " +
                       std::to_string(captured.body.size()) + "\r\nContent-Type: application/json\r\n\r\n" +
                       captured.body + "\r\nReceived response\nHTTP/1.1 Not Found 404\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("X-Fixture: yes\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n\r\nnope\r\n"), std::string::npos) << out;
}

TEST_F(ProbeTest, RoomStatusPostWinsOverInventory)
{
    CaptureServer server;
    std::string out;
    // The room status is sent even though "-isi json" comes first. With "-rsi" given no protocol,
    // the body goes out as text/xml.
    EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-isi", "json", "-rsi", "-url", server.url("")}, out), 0);
    std::lock_guard<std::mutex> lock(server.captured.mutex);
    ASSERT_EQ(server.captured.count, 1) << out;
    // An empty path in the URL is sent as "/".
    EXPECT_EQ(server.captured.uri, "/");
    ExpectPostHeaders(server.captured, "Pelmora/8.0.26 RSI/201", "text/xml");
    EXPECT_NE(server.captured.body.find("<room_status>\n"), std::string::npos) << server.captured.body;
    EXPECT_NE(server.captured.body.find("</room_status>\n</xml>\r\n"), std::string::npos) << server.captured.body;
}

// A raw TCP peer: reads one HTTP request (headers and Content-Length bytes), then answers or not.
class RawPeer {
public:
    explicit RawPeer(std::string reply, bool answer = true, std::chrono::milliseconds delay = 0ms)
        : reply_(std::move(reply)), answer_(answer), delay_(delay)
    {
        // The listener calls serve on its own thread for each accepted connection.
        listener_.start([this](Poco::Net::StreamSocket& peer) { serve(peer); });
    }
    Poco::UInt16 port() const { return listener_.port(); }
    std::string request()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

private:
    void serve(Poco::Net::StreamSocket& peer)
    {
        peer.setReceiveTimeout(Poco::Timespan(10, 0));
        std::string data;
        char buf[1024];
        for (;;) {
            // The request is complete once the headers have ended and Content-Length more bytes
            // have arrived. Example: a header end at 40 with length 120 needs 40 + 4 + 120 = 164
            // bytes.
            const auto head = data.find("\r\n\r\n");
            if (head != std::string::npos) {
                const auto cl = data.find("Content-Length: ");
                // stoul reads the digits after the 16-character "Content-Length: " label. The
                // label is matched with exact case anywhere in the data, and a missing label means
                // no body.
                const std::size_t length = cl == std::string::npos ? 0 : std::stoul(data.substr(cl + 16));
                if (data.size() >= head + 4 + length)
                    break;
            }
            const int n = peer.receiveBytes(buf, sizeof buf);
            // A closed connection also ends the read, and whatever arrived so far is stored.
            if (n <= 0)
                break;
            data.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_ = data;
        }
        if (answer_) {
            // The delay holds back the reply. PostOutlivesABrokenConsolePipe uses it to make the
            // reply arrive only after the output pipe has closed.
            std::this_thread::sleep_for(delay_);
            TESTSUPPORT::SendAll(peer, reply_.data(), reply_.size());
            peer.close();
            return;
        }
        // A silent peer keeps the connection open until the listener stops, so the client has to
        // run into its own timeout.
        listener_.waitForStop();  // silent: keep the connection open until the test ends
    }

    std::string reply_;
    bool answer_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::string request_;
    TESTSUPPORT::PeerListener listener_;  // last: its thread stops before the rest goes
};

TEST_F(ProbeTest, RawPostWritesItsOwnRequestAndPrintsTheReply)
{
    // A reply of 3000 'r's, longer than the 2048 bytes the raw post reads.
    std::string longReply = "HTTP/1.0 200 OK\r\n\r\n" + std::string(3000, 'r');
    RawPeer peer(longReply);
    const std::string port = Str(peer.port());
    std::string out;
    EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-isi", "-raw", "-url", "http://127.0.0.1:" + port + "/isi?q=1"}, out), 0);

    const std::string request = peer.request();
    const std::string head = "POST /isi HTTP/1.1\r\nContent-Type: text/xml\r\nUser-Agent: Pelmora/8.0.26 ISI/201\r\n"
                             "Content-Length: ";
    // The raw post writes these header lines in exactly this order, and no Host header.
    ASSERT_EQ(request.compare(0, head.size(), head), 0) << request;
    EXPECT_EQ(request.find("Host:"), std::string::npos);
    const auto bodyAt = request.find("\r\n\r\n") + 4;
    // The Content-Length value must equal the number of bytes after the blank line.
    EXPECT_EQ(request.substr(head.size(), request.find("\r\n", head.size()) - head.size()),
              std::to_string(request.size() - bodyAt));
    // The body starts with the XML declaration and ends with the closing tag and CR LF.
    EXPECT_EQ(request.compare(bodyAt, 5, "<?xml"), 0) << request;
    EXPECT_EQ(request.substr(request.size() - 8), "</xml>\r\n");
    EXPECT_NE(request.find("</inventory>\n</xml>\r\n"), std::string::npos) << request;

    // The whole request is printed right after the host and port line.
    EXPECT_NE(out.find("Post(1025) 127.0.0.1 " + port + "\nPosting:\r\n" + request + "\n"), std::string::npos) << out;
    // Only the first 2048 bytes of the reply are read.
    EXPECT_NE(out.find("\r\nReceived:\r\n" + longReply.substr(0, 2048) + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(longReply.substr(0, 2049)), std::string::npos);
}

TEST_F(ProbeTest, RawPostToASilentPeerTimesOut)
{
    RawPeer peer("", false);
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-rsi", "xml", "-raw", "-url", "http://127.0.0.1:" + Str(peer.port())},
                                out),
              0);
    // The run takes at least 4.5 s, which shows the post waited on the silent peer before giving
    // up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
    EXPECT_NE(peer.request().find("POST / HTTP/1.1\r\n"), std::string::npos) << peer.request();
    EXPECT_NE(out.find("Post(1103) Timeout: "), std::string::npos) << out;
    // After the timeout, Received is printed with nothing after it.
    EXPECT_NE(out.find("\r\nReceived:\r\n\n"), std::string::npos) << out;
}

TEST_F(ProbeTest, RepliesToPostsAreShownWithControlBytesEscaped)
{
    RawPeer peer("HTTP/1.0 200 OK\r\nX-Esc: \x1b]0;t\x07\r\n\r\nhi\x1b[2J\r\n");
    std::string out;
    EXPECT_EQ(ProbeProcess::Run(state_.path(), {"-rsi", "-raw", "-url", "http://127.0.0.1:" + Str(peer.port()) + "/"},
                                out),
              0);
    EXPECT_NE(out.find("\r\nReceived:\r\nHTTP/1.0 200 OK\r\nX-Esc: \\x1B]0;t\\x07\r\n\r\nhi\\x1B[2J\r\n"),
              std::string::npos)
        << out;
    // No raw ESC byte may reach the output; every one must appear as the escape text above.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

TEST_F(ProbeTest, PostOutlivesABrokenConsolePipe)
{
    RawPeer peer("HTTP/1.0 200 OK\r\n\r\n", true, 700ms);
    // The output pipe is closed before the reply comes, so printing it fails with a broken pipe;
    // the post still runs to its end and the program exits normally.
    ProbeProcess probe(state_.path(), {"-rsi", "-raw", "-url", "http://127.0.0.1:" + Str(peer.port()) + "/"}, {},
                       false);
    EXPECT_EQ(probe.waitExit(20s), 0);
    EXPECT_NE(peer.request().find("POST / HTTP/1.1\r\n"), std::string::npos);
}

class HttpsPostTest : public ProbeTest {
protected:
    void SetUp() override
    {
        // Writes two CA files: the one that issues the server certificates and an unrelated one
        // used for the refusal test.
        ca_.writeCaFile(state_.file("ca.pem"));
        other_.writeCaFile(state_.file("other-ca.pem"));
        Poco::Net::initializeSSL();
    }
    // Every SetUp's initializeSSL is matched by an uninitializeSSL here.
    void TearDown() override { Poco::Net::uninitializeSSL(); }

    // Runs an inventory XML post against an HTTPS fixture with the given certificate.
    std::string post(const std::string& subjectAltNames, const std::string& trustFile, Captured& captured)
    {
        // Each post gets a fresh server certificate with the given subject alternative names.
        HTTPSTEST::IssuedCert cert = ca_.issue(state_.path(), "server", subjectAltNames);
        Poco::Net::SecureServerSocket socket(kAnyLoopbackPort, 64, HTTPSTEST::ServerContext(cert));
        Poco::Net::HTTPServer server(new CaptureFactory(captured), socket, new Poco::Net::HTTPServerParams);
        server.start();
        std::string out;
        EXPECT_EQ(ProbeProcess::Run(state_.path(),
                                    {"-isi", "xml", "-url", "https://127.0.0.1:" + Str(socket.address().port()) + "/isi"},
                                    out, {{"SSL_CERT_FILE", trustFile}, {"SSL_CERT_DIR", state_.path()}}),
                  0);
        // The server is stopped before it goes out of scope, after the child has exited.
        server.stop();
        return out;
    }

    HTTPSTEST::TestCa ca_{"sockprobe test CA"};
    HTTPSTEST::TestCa other_{"other test CA"};
};

TEST_F(HttpsPostTest, PostsToATrustedServer)
{
    Captured captured;
    const std::string out = post("IP:127.0.0.1,DNS:localhost", state_.file("ca.pem"), captured);
    std::lock_guard<std::mutex> lock(captured.mutex);
    ASSERT_EQ(captured.count, 1) << out;
    EXPECT_EQ(captured.uri, "/isi/");
    ExpectPostHeaders(captured, "Pelmora/8.0.26 ISI/201", "text/xml");
    // Over HTTPS, the inventory body ends after the inventory element with CR LF and has no
    // closing "</xml>" tag, unlike the raw post.
    EXPECT_NE(captured.body.find("</inventory>\n\r\n"), std::string::npos);
    EXPECT_EQ(captured.body.find("</xml>"), std::string::npos);
    // The printed body is followed by a line break and the received 404 status line.
    EXPECT_NE(out.find("Posting:\r\n" + captured.body + "\n\r\nReceived:\r\nHTTP/1.1 Not Found 404\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\r\n\r\n\r\nnope\r\n"), std::string::npos) << out;
}

TEST_F(HttpsPostTest, RefusesAnUntrustedCertificate)
{
    Captured captured;
    // The server certificate comes from a CA that is not in the trust file, so the handshake must
    // fail before any request reaches the server.
    const std::string out = post("IP:127.0.0.1", state_.file("other-ca.pem"), captured);
    EXPECT_EQ(captured.count, 0);
    EXPECT_NE(out.find("Post(1192) Error: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Received"), std::string::npos) << out;
}

TEST_F(HttpsPostTest, RefusesACertificateForAnotherHost)
{
    Captured captured;
    const std::string out = post("DNS:elsewhere.invalid", state_.file("ca.pem"), captured);
    EXPECT_EQ(captured.count, 0);
    EXPECT_NE(out.find("Post(1192) Error: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Received"), std::string::npos) << out;
}

}  // namespace
