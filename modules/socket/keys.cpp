// Keys and certificates for scripts: EC and RSA key pairs in PEM form,
// self-signed certificates from a key file (version 3 with the subject
// alternative names a server is reached by, when they are given), and the
// names and subject hash of a certificate. Every OpenSSL step is checked; a
// failure names the function.
#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/file/whole_file.h"
#include "socket_module.h"

namespace socket_module {

namespace {

// X509_NAME_oneline writes at most this many bytes with the closing NUL, so a longer subject or
// issuer is cut at 511 characters.
const int kNameBuffer = 512;

// One deleter for every OpenSSL type used here and for FILE: the pointer type picks the overload.
// unique_ptr does not call it for null, so a failed create or open needs no check before its owner
// goes out of scope.
struct Freer {
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(X509_NAME *p) const { X509_NAME_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
    void operator()(GENERAL_NAMES *p) const { GENERAL_NAMES_free(p); }
    void operator()(FILE *p) const { std::fclose(p); }
};
// A new type held in Owned needs its own overload in Freer, or the code does not compile.
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// Repeating this initialisation has no further effect, so socket_createSSLKey can run it on each
// call.
void startCrypto() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

// The size goes along with the pointer, so the length does not hinge on a closing NUL. This
// matters for alternative names, whose bytes come straight from a certificate.
void defineText(HostContext *cx, HostValue obj, const char *name, const std::string &bytes) {
    defineReadOnly(cx, obj, name, api->makeStringN(cx, bytes.data(), bytes.size()));
}

// One PEM text written by write into a memory BIO; empty when it failed.
template <typename Write>
std::string pemOf(Write write) {
    // The BIO is owned here until its text has been read out. write must return 1 for success, as
    // the PEM_write_bio functions do; any other answer gives the empty string that callers take
    // for failure.
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return std::string();
    return memoryText(bio.get());
}

// Makes the PEM text of the P-256 parameters with the context that has just generated the key.
// paramgen_init switches that context to another operation, so the curve is set again for it.
// Failure is told through *failure and an empty result.
std::string ecParameters(EVP_PKEY_CTX *context, const char **failure) {
    EVP_PKEY *made = nullptr;
    if (EVP_PKEY_paramgen_init(context) <= 0) *failure = "createSSLKey: Error in EVP_PKEY_paramgen_init";
    else if (EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context, NID_X9_62_prime256v1) < 1)
        *failure = "createSSLKey: Error in EVP_PKEY_CTX_set_ec_paramgen_curve_nid";
    else if (EVP_PKEY_paramgen(context, &made) <= 0) *failure = "createSSLKey: Error in EVP_PKEY_paramgen";
    // Takes ownership before the failure check, so that no way out of the function leaks the
    // parameters.
    Owned<EVP_PKEY> params(made);
    // Also true when the caller came in with a failure already set: that message is then kept and
    // no parameters are returned.
    if (*failure) return std::string();
    std::string pem = pemOf([&](BIO *bio) { return PEM_write_bio_Parameters(bio, params.get()); });
    if (pem.empty()) *failure = "createSSLKey: Error in PEM_write_bio_Parameters";
    return pem;
}

// Maps the script's hash number to a digest. 3, the default in socket_createSSLCertificate, has no
// case of its own and reaches SHA-256 through default, as do 0 or 9, so an unknown number is not
// an error.
const EVP_MD *digestNumbered(int hash) {
    switch (hash) {
    case 1: return EVP_sha1();
    case 2: return EVP_sha224();
    case 4: return EVP_sha384();
    case 5: return EVP_sha512();
    default: return EVP_sha256();
    }
}

// CN, O, OU and C in this order; an entry the library refuses (such as a
// C that is not two letters) is left out.
Owned<X509_NAME> subjectName(HostContext *cx, HostValue descriptor) {
    Owned<X509_NAME> name(X509_NAME_new());
    const char *fields[] = {"CN", "O", "OU", "C"};
    for (const char *field : fields) {
        // Leaves by break, not return, so that the error queue is still cleared below; the caller
        // reports the null name.
        if (!name) break;
        std::string value = host::bytesOf(cx, api->readProperty(cx, descriptor, field));
        // The length of -1 makes the library read up to the first NUL. The next -1 and the 0
        // append the entry as a component of its own, which keeps the order of fields.
        X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
    }
    // A refused entry leaves an error in OpenSSL's queue. Cleared here, it cannot be reported as
    // the cause of a later failure, such as one in signing.
    ERR_clear_error();
    return name;
}

// What makes a certificate one that a browser takes for a server's:
// version 3, the server's names, and a key meant for TLS servers only.
bool addServerExtensions(X509 *x, const std::string &altNames) {
    // Extensions exist only in version 3 certificates, while X509_new starts at version 1.
    if (X509_set_version(x, X509_VERSION_3) != 1) return false;
    X509V3_CTX context;
    // Issuer and subject are the same certificate because it signs itself. The "hash" value below
    // is computed from the subject's public key, so the key must already be set in x.
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {
        {NID_subject_alt_name, altNames},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_key_identifier, "hash"},
    };
    for (const auto &extension : extensions) {
        Owned<X509_EXTENSION> made(X509V3_EXT_conf_nid(nullptr, &context, extension.first, extension.second.c_str()));
        // X509_add_ext adds a copy, so made is still freed at the end of each round. The position
        // -1 appends. On failure the extensions added so far stay in x, which the caller then
        // discards.
        if (!made || X509_add_ext(x, made.get(), -1) != 1) return false;
    }
    return true;
}

// The subject alternative names as "DNS:name" and "IP:address", joined by ",".
std::string altNamesOf(X509 *certificate) {
    // Null when the certificate has no such extension; the loop condition tests for it, and the
    // result is then empty.
    Owned<GENERAL_NAMES> names(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    std::string text;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
        std::string entry;
        if (name->type == GEN_DNS) {
            const ASN1_STRING *dns = name->d.dNSName;
            // ASN.1 strings carry their own length, so it is passed along instead of relying on a
            // NUL.
            entry = "DNS:" + std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns)),
                                         static_cast<size_t>(ASN1_STRING_length(dns)));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING *ip = name->d.iPAddress;
            char dotted[INET6_ADDRSTRLEN];
            int family = ASN1_STRING_length(ip) == 16 ? AF_INET6 : AF_INET;
            if (inet_ntop(family, ASN1_STRING_get0_data(ip), dotted, sizeof dotted)) entry = std::string("IP:") + dotted;
        }
        // Names of other kinds, such as mail addresses or URIs, leave entry empty and are skipped
        // without a stray comma.
        if (entry.empty()) continue;
        text += (text.empty() ? "" : ",") + entry;
    }
    return text;
}

// Reports through opened whether the file could be opened, so that the caller can tell a missing
// file from one without a usable private key: both return null.
Owned<EVP_PKEY> readKeyFile(const std::string &path, bool *opened) {
    Owned<FILE> file(std::fopen(path.c_str(), "re"));
    *opened = file != nullptr;
    if (!file) return nullptr;
    // A password callback is given because OpenSSL's default one would ask for a passphrase on the
    // terminal.
    return Owned<EVP_PKEY>(PEM_read_PrivateKey(file.get(), nullptr, refusePassphrase, nullptr));
}

}  // namespace

// Socket.createSSLKey({type}) -> the descriptor with privateKey, publicKey (and ecParams)
int socket_createSSLKey(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    // The script's own object is both input and result: the PEM texts are defined on it.
    HostValue descriptor = argv[0];
    *rval = descriptor;
    std::string type = api->readStringProperty(cx, descriptor, "type", "prime256v1");
    bool ec = type == "prime256v1";
    // Another type, such as "dsa", is no error: the descriptor goes back without new properties.
    if (!ec && type != "rsa") return 1;
    startCrypto();
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_id(ec ? EVP_PKEY_EC : EVP_PKEY_RSA, nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0) {
        api->JS_ReportError(cx, "createSSLKey: Error when initializing key generation: %s", oldestError().c_str());
        return 0;
    }
    if (!ec && EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) < 1) {
        api->JS_ReportError(cx, "createSSLKey: Error in 'EVP_PKEY_CTX_set_rsa_keygen_bits': %s", oldestError().c_str());
        return 0;
    }
    // An EC key cannot be generated without a curve, and the curve can be set only after
    // keygen_init.
    if (ec && EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) < 1) {
        api->JS_ReportError(cx, "createSSLKey: Error in 'EVP_PKEY_CTX_set_ec_paramgen_curve_nid': %s",
                            oldestError().c_str());
        return 0;
    }
    EVP_PKEY *made = nullptr;
    if (EVP_PKEY_keygen(context.get(), &made) <= 0) return fail(cx, "createSSLKey: Error in EVP_PKEY_keygen");
    Owned<EVP_PKEY> key(made);
    // From here a failure does not stop the work: the remaining texts are still tried, and those
    // that succeed stay on the descriptor even though the call fails at the end. If both key texts
    // fail, the message for the public key is the one reported.
    const char *failure = nullptr;
    std::string privatePem = pemOf([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (privatePem.empty()) failure = "createSSLKey: Unable to generate Private Key";
    else defineText(cx, descriptor, "privateKey", privatePem);
    std::string publicPem = pemOf([&](BIO *bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
    if (publicPem.empty()) failure = "createSSLKey: Unable to generate Public Key";
    else defineText(cx, descriptor, "publicKey", publicPem);
    if (ec) {
        std::string params = ecParameters(context.get(), &failure);
        if (!params.empty()) defineText(cx, descriptor, "ecParams", params);
    }
    return failure ? fail(cx, failure) : 1;
}

// Socket.createSSLCertificate({keyFile, outputFile, CN, O, OU, C, serial, notBefore, notAfter, hash, altNames}) -> PEM
int socket_createSSLCertificate(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue descriptor = argv[0];
    std::string keyFile = host::utf8Of(cx, api->readProperty(cx, descriptor, "keyFile"));
    // Set when outputFile is given; without it the PEM text is only returned.
    bool toFile = false;
    std::string outputFile = host::utf8Property(cx, descriptor, "outputFile", &toFile);
    bool opened = false;
    Owned<EVP_PKEY> key = readKeyFile(keyFile, &opened);
    if (!opened) {
        api->JS_ReportError(cx, "createSSLCertificate: Unable to open file '%s'", keyFile.c_str());
        return 0;
    }
    if (!key) {
        api->JS_ReportError(cx, "createSSLCertificate: No private key in '%s': %s", keyFile.c_str(),
                            oldestError().c_str());
        return 0;
    }
    Owned<X509_NAME> name = subjectName(cx, descriptor);
    Owned<X509> certificate(X509_new());
    if (!name || !certificate) return fail(cx, "createSSLCertificate: Unable to create the certificate");
    X509 *x = certificate.get();
    // The same name as issuer and subject makes the certificate self-issued. Both setters copy it,
    // so name remains owned here.
    X509_set_issuer_name(x, name.get());
    X509_set_subject_name(x, name.get());
    ASN1_INTEGER_set(X509_get_serialNumber(x), host::toInt32(api->readNumberProperty(cx, descriptor, "serial", 0)));
    // Both times are offsets in seconds from now: -3600 starts the validity an hour ago, and the
    // default end of 31449600 is 364 days ahead (364 * 86400).
    X509_gmtime_adj(X509_getm_notBefore(x), host::toInt32(api->readNumberProperty(cx, descriptor, "notBefore", 0)));
    X509_gmtime_adj(X509_getm_notAfter(x), host::toInt32(api->readNumberProperty(cx, descriptor, "notAfter", 31449600)));
    const EVP_MD *digest = digestNumbered(host::toInt32(api->readNumberProperty(cx, descriptor, "hash", 3)));
    auto notSigned = [cx] {
        api->JS_ReportError(cx, "createSSLCertificate: Unable to sign the certificate: %s", oldestError().c_str());
        return 0;
    };
    // The key goes in first: the subject key identifier is the hash of it.
    if (X509_set_pubkey(x, key.get()) != 1) return notSigned();
    bool named = false;
    std::string altNames = host::utf8Property(cx, descriptor, "altNames", &named);
    // Without altNames no extension is added and the certificate stays at version 1.
    if (named && !addServerExtensions(x, altNames)) {
        api->JS_ReportError(cx, "createSSLCertificate: Invalid subject alternative names '%s': %s", altNames.c_str(),
                            oldestError().c_str());
        return 0;
    }
    // Signing comes last because the signature covers the names, times, key and extensions; a
    // field changed afterwards would make it invalid. The return value is the signature's size, so
    // success is anything above 0.
    if (X509_sign(x, key.get(), digest) <= 0) return notSigned();
    std::string pem = pemOf([&](BIO *bio) { return PEM_write_bio_X509(bio, x); });
    if (pem.empty()) return fail(cx, "createSSLCertificate: Unable to write the certificate");
    // An output file that cannot be written is passed over: the text is the result.
    if (toFile) file::replaceWholeFile(outputFile, pem, 0644);
    *rval = api->makeStringN(cx, pem.data(), pem.size());
    return 1;
}

// Socket.getX509Info(pem) -> {subject, issuer, hash, altNames}, or undefined without a certificate
int socket_getX509Info(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string pem = host::bytesOf(cx, argv[0]);
    // The BIO reads the bytes in place, so pem must outlive it; being declared first, it is
    // destroyed last.
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr) : nullptr);
    // Text without a certificate is an ordinary result here, so its parse errors must not stay
    // queued for a later call to report.
    ERR_clear_error();
    if (!certificate) return 1;
    char subject[kNameBuffer], issuer[kNameBuffer];
    X509_NAME_oneline(X509_get_subject_name(certificate.get()), subject, sizeof subject);
    X509_NAME_oneline(X509_get_issuer_name(certificate.get()), issuer, sizeof issuer);
    HostValue info = api->createObject(cx, HOST_NO_VALUE);
    defineText(cx, info, "subject", subject);
    defineText(cx, info, "issuer", issuer);
    // The hash by which OpenSSL looks up a certificate in a CA directory. The 32 bits kept by the
    // mask fit exactly into a double.
    defineReadOnly(cx, info, "hash",
                   api->makeNumber(cx, static_cast<double>(X509_subject_name_hash(certificate.get()) & 0xffffffffUL)));
    defineText(cx, info, "altNames", altNamesOf(certificate.get()));
    *rval = info;
    return 1;
}

}  // namespace socket_module
