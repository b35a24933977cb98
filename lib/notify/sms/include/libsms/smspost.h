#pragma once
// The HTTP exchange of the SMS senders: one POST with its trace output, never throwing.
#include <cstdint>
#include <functional>
#include <string>

#include <Poco/Net/HTTPRequest.h>

namespace LIBSMS {

// The answer of one post: its body (empty when none was read in full) and its HTTP status (500 when
// no request went out or no status line came back).
class SMSPostReply {
public:
    std::string body;
    int32_t status = 500;
    virtual ~SMSPostReply() = default;
};

// Function name and source lines of a sender's exchange trace lines; index 0 HTTPS, 1 plain HTTP.
struct SMSPostLines {
    const char* function;
    int packet[2];
    int packetError[2];
    int post[2];
    int response[2];
    int received[2];
    int receivedError[2];
    int readTimeout[2];
    int readError200[2];
    int readError[2];
    int error[2];
};

// Adds the sender's "Authorization" header.
using SMSAuthorize = std::function<void(Poco::Net::HTTPRequest&)>;

// Posts body to url with the content type: HTTPS for every URL that IsPlainHttp does not take
// (NOTIFY, httppost.h), the request headers "Date", "User-Agent", Content-Length (for a body),
// "Content-Type" and "Authorization" in this order. The request and the answer go to the trace as
// text blocks, the "Authorization" value only as "<hidden>".
SMSPostReply SMSPost(const SMSPostLines& lines, const std::string& url, const std::string& body,
                     const std::string& contentType, const SMSAuthorize& authorize);

}  // namespace LIBSMS
