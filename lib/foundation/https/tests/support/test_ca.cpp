#include "test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace HTTPSTEST {

namespace {

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

PkeyPtr NewKey()
{
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "certificate extension");
    Check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

X509Ptr NewCert(const std::string& commonName, EVP_PKEY* key, long serial)
{
    X509Ptr cert(X509_new());
    Check(cert != nullptr, "certificate allocation");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    Check(X509_set_pubkey(cert.get(), key) == 1, "setting the public key");
    return cert;
}

void WritePem(const std::string& path, X509* first, X509* second)
{
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "opening a certificate file");
    bool ok = PEM_write_X509(f, first) == 1 && (second == nullptr || PEM_write_X509(f, second) == 1);
    std::fclose(f);
    Check(ok, "writing a certificate");
}

void WriteKey(const std::string& path, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "opening a key file");
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(ok, "writing a key");
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvel-https-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "making a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

struct TestCa::Impl {
    PkeyPtr key;
    X509Ptr cert;
    mutable long nextSerial = 2;
};

TestCa::TestCa(const std::string& commonName) : impl_(new Impl)
{
    impl_->key = NewKey();
    impl_->cert = NewCert(commonName, impl_->key.get(), 1);
    X509* c = impl_->cert.get();
    X509_set_issuer_name(c, X509_get_subject_name(c));
    AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, c, NID_subject_key_identifier, "hash");
    Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "signing the CA");
}

TestCa::~TestCa() = default;

void TestCa::writeCaFile(const std::string& path) const
{
    WritePem(path, impl_->cert.get(), nullptr);
}

IssuedCert TestCa::issue(const std::string& dir, const std::string& stem, const std::string& subjectAltNames) const
{
    PkeyPtr key = NewKey();
    X509Ptr cert = NewCert(stem, key.get(), impl_->nextSerial++);
    X509* c = cert.get();
    X509* ca = impl_->cert.get();
    X509_set_issuer_name(c, X509_get_subject_name(ca));
    AddExtension(c, ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(c, ca, NID_ext_key_usage, "serverAuth");
    AddExtension(c, ca, NID_subject_key_identifier, "hash");
    AddExtension(c, ca, NID_authority_key_identifier, "keyid:always");
    AddExtension(c, ca, NID_subject_alt_name, subjectAltNames);
    Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "signing a server certificate");

    IssuedCert issued{dir + "/" + stem + ".crt", dir + "/" + stem + ".key"};
    WritePem(issued.certFile, c, ca);
    WriteKey(issued.keyFile, key.get());
    return issued;
}

Poco::Net::Context::Ptr ServerContext(const IssuedCert& cert)
{
    Poco::Net::Context::Params params;
    params.privateKeyFile = cert.keyFile;
    params.certificateFile = cert.certFile;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    params.loadDefaultCAs = false;
    return new Poco::Net::Context(Poco::Net::Context::SERVER_USE, params);
}

}  // namespace HTTPSTEST
