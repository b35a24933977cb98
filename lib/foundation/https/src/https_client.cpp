#include "https/https_client.h"

#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <openssl/ssl.h>

#include <mutex>

namespace HTTPS {

const char* const kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

namespace {

Poco::Net::Context::Ptr NewClientContext()
{
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.verificationDepth = 9;
    params.loadDefaultCAs = true;  // SSL_CTX_set_default_verify_paths: honours SSL_CERT_FILE / SSL_CERT_DIR
    params.cipherList = kCipherList;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    // Host name check after the handshake; with VERIFY_STRICT it also applies to loopback hosts.
    context->enableExtendedCertificateVerification(true);
    // Never negotiate a suite without server authentication, whatever the system defaults are.
    if (SSL_CTX_get_security_level(context->sslContext()) < 1)
        SSL_CTX_set_security_level(context->sslContext(), 1);
    return context;
}

}  // namespace

void InitializeClient()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        // The handler registers itself for client-side verification errors and refuses them all.
        Poco::Net::SSLManager::InvalidCertificateHandlerPtr reject =
            new Poco::Net::RejectCertificateHandler(false);
        Poco::Net::SSLManager::instance().initializeClient(nullptr, reject, NewClientContext());
    });
}

Poco::Net::Context::Ptr ClientContext()
{
    InitializeClient();
    return NewClientContext();
}

}  // namespace HTTPS
