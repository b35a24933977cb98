#pragma once
// One TLS set-up for every HTTPS client of the toolkit (apiprobe, sockprobe, the Slack and SMS senders).
//
//   HTTPS::InitializeClient();                       // once per process, any thread
//   Poco::Net::HTTPSClientSession s(host, port, HTTPS::ClientContext());
//
// The server's certificate must chain to a trusted authority of the system store (the OpenSSL default
// paths, so the SSL_CERT_FILE and SSL_CERT_DIR environment variables apply) and must be issued for the
// host that was connected to (name or IP address). A certificate that fails either check is refused:
// the connection throws a Poco::Net::SSLException (CertificateValidationException for a wrong host).
// POCO never asks on the console and never accepts a bad certificate silently.
#include <Poco/Net/Context.h>

namespace HTTPS {

// Cipher list of every client context.
extern const char* const kCipherList;  // "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH"

// Installs the client set-up once (Poco::Net::initializeSSL, and the SSL manager's client context and
// a refusing invalid-certificate handler). Safe to call any number of times from any thread; every
// function below calls it, so callers only need it when they use the SSL manager's default context.
void InitializeClient();

// A new client context: strict peer verification against the trusted authorities (chain depth up to
// 9), host name checked, kCipherList.
Poco::Net::Context::Ptr ClientContext();

}  // namespace HTTPS
