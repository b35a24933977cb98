#pragma once
// Sends one test packet to the -url option over HTTP, HTTPS or (with -raw) a plain TCP socket and
// prints what goes out and what comes back. Every failure is printed as a "Post(n)" message.
#include "foundation/options.h"

#include <string>

// Packet protocols: they select the packet form and the content type.
enum PostProtocol : int { kProtocolJazz = 0, kProtocolJson = 1, kProtocolXml = 3 };

void Post(const OptionMap& options, int protocol, const std::string& userAgent, const std::string& packet);
