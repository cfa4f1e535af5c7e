// RSA with PKCS#1 v1.5 padding in the four directions, and the check of CMS
// signed data against one trusted CA certificate, on the EVP API.
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
// after pem.h, which declares the PEM readers it names
#include <openssl/cms.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <strings.h>

#include "socket_module.h"

namespace socket_module {

namespace {

// The pointer type picks the overload, and unique_ptr does not call it for null. For a certificate
// stack only the stack itself is freed, not the certificates in it, so each of those needs another
// owner.
struct Freer {
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(X509_STORE *p) const { X509_STORE_free(p); }
    void operator()(CMS_ContentInfo *p) const { CMS_ContentInfo_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// A read-only BIO over bytes, which must outlive it.
Owned<BIO> bytesBio(const std::string &bytes) {
    return Owned<BIO>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// A public-key "encrypt" is undone by a private-key "decrypt"; a
// private-key "encrypt" is a PKCS#1 signature block, undone by a
// public-key "decrypt".
bool transform(EVP_PKEY *key, bool isPublic, bool encrypt, const std::string &in, std::string *out) {
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context) return false;
    EVP_PKEY_CTX *c = context.get();
    // The init call fixes what the context may do, so run below must choose its function by the
    // same two flags. sign and verify_recover stand for the private "encrypt" and public "decrypt"
    // because they use the signature form of the padding.
    int ready = encrypt ? (isPublic ? EVP_PKEY_encrypt_init(c) : EVP_PKEY_sign_init(c))
                        : (isPublic ? EVP_PKEY_verify_recover_init(c) : EVP_PKEY_decrypt_init(c));
    // The padding can be set only after the init call. No digest is set, so sign pads the data as
    // given, without hashing it. The padding takes at least 11 bytes: a 2048-bit key handles at
    // most 256 - 11 = 245 bytes, and longer input fails.
    if (ready <= 0 || EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) <= 0) return false;
    // One call for both passes: with a null target it only reports the size needed, otherwise it
    // writes the result and sets the size written.
    auto run = [&](unsigned char *to, size_t *size) {
        const unsigned char *from = reinterpret_cast<const unsigned char *>(in.data());
        if (encrypt) return isPublic ? EVP_PKEY_encrypt(c, to, size, from, in.size()) : EVP_PKEY_sign(c, to, size, from, in.size());
        return isPublic ? EVP_PKEY_verify_recover(c, to, size, from, in.size()) : EVP_PKEY_decrypt(c, to, size, from, in.size());
    };
    size_t size = 0;
    // The first pass gives an upper bound, not the final length. Decrypting "hello" with a
    // 2048-bit key asks for 256 bytes here and writes 5, which is why out is resized again after
    // the second pass.
    if (run(nullptr, &size) <= 0) return false;
    out->resize(size);
    if (run(reinterpret_cast<unsigned char *>(&(*out)[0]), &size) <= 0) return false;
    out->resize(size);
    return true;
}

// A publicKey that is a string wins over privateKey, and isPublic tells transform which direction
// applies. The result is null when the PEM text cannot be read. The public key must be in the
// "PUBLIC KEY" form, as socket_createSSLKey writes it.
Owned<EVP_PKEY> readKey(HostContext *cx, HostValue descriptor, bool *isPublic) {
    HostValue publicKey = api->readProperty(cx, descriptor, "publicKey");
    *isPublic = host::isString(cx, publicKey);
    std::string pem = host::bytesOf(cx, *isPublic ? publicKey : api->readProperty(cx, descriptor, "privateKey"));
    Owned<BIO> bio = bytesBio(pem);
    if (!bio) return nullptr;
    return Owned<EVP_PKEY>(*isPublic ? PEM_read_bio_PUBKEY(bio.get(), nullptr, refusePassphrase, nullptr)
                                     : PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
}

// Anything but PEM is read as binary DER. Null when the input does not parse.
Owned<CMS_ContentInfo> readSignedData(BIO *in, bool pem) {
    return Owned<CMS_ContentInfo>(pem ? PEM_read_bio_CMS(in, nullptr, refusePassphrase, nullptr) : d2i_CMS_bio(in, nullptr));
}

}  // namespace

// Socket.cryptoRSA({action, data, publicKey | privateKey}) -> the descriptor with encryptedData or decryptedData
int socket_cryptoRSA(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    if (argc < 1 || host::isUndefined(cx, argv[0])) return fail(cx, "cryptoRSA: no descriptor");
    HostValue descriptor = argv[0];
    std::string action = api->readStringProperty(cx, descriptor, "action", "");
    bool encrypt = strcasecmp(action.c_str(), "encrypt") == 0;
    // The action is compared without regard to case; anything but the two known words ends the
    // call before a key is read.
    if (!encrypt && strcasecmp(action.c_str(), "decrypt") != 0) {
        api->JS_ReportError(cx, "cryptoRSA: unknown action '%s'", action.c_str());
        return 0;
    }
    // Errors left in the queue by earlier calls would otherwise be reported as the cause of a
    // failure here.
    ERR_clear_error();
    bool isPublic = false;
    Owned<EVP_PKEY> key = readKey(cx, descriptor, &isPublic);
    std::string data = host::bytesOf(cx, api->readProperty(cx, descriptor, "data")), out;
    if (!key || !transform(key.get(), isPublic, encrypt, data, &out)) {
        api->JS_ReportError(cx, encrypt ? "ERROR: RSA_encrypt: %s" : "ERROR: RSA_decrypt: %s", oldestError().c_str());
        return 0;
    }
    // The result goes into a property of its own, so data stays as the script gave it. It may be
    // binary, hence the explicit size.
    defineField(cx, descriptor, encrypt ? "encryptedData" : "decryptedData", api->makeStringN(cx, out.data(), out.size()));
    *rval = descriptor;
    return 1;
}

// Socket.cryptoCMSVerify({caCert, signIn, content, inFormat, flags}): writes verify, verifyError, out, certChain
int socket_cryptoCMSVerify(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *) {
    if (argc < 1 || host::isUndefined(cx, argv[0])) return fail(cx, "cryptoCMSVerify: no descriptor");
    HostValue descriptor = argv[0];
    HostValue caText = api->readProperty(cx, descriptor, "caCert");
    if (!host::isString(cx, caText)) return fail(cx, "cryptoCMSVerify: caCert is not a string");
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                        nullptr);
    ERR_clear_error();
    Owned<X509_STORE> store(X509_STORE_new());
    std::string caPem = host::bytesOf(cx, caText);
    std::string signIn = host::bytesOf(cx, api->readProperty(cx, descriptor, "signIn"));
    HostValue contentValue = api->readProperty(cx, descriptor, "content");
    std::string contentBytes = host::bytesOf(cx, contentValue);
    // This BIO and the ones over signIn and contentBytes read those strings in place; the strings
    // are declared earlier and so outlive them.
    Owned<BIO> caBio = bytesBio(caPem);
    Owned<X509> ca(caBio ? PEM_read_bio_X509(caBio.get(), nullptr, refusePassphrase, nullptr) : nullptr);
    // The store takes its own reference to the certificate, so ca is still freed by its owner
    // here.
    bool trusted = store && ca && X509_STORE_add_cert(store.get(), ca.get()) == 1;
    Owned<BIO> in = bytesBio(signIn);
    // Attached signed data carry their content: only a given content is
    // used as the detached one.
    Owned<BIO> content(host::isUndefined(cx, contentValue) ? nullptr : bytesBio(contentBytes).release());
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    bool pem = strcasecmp(api->readStringProperty(cx, descriptor, "inFormat", ""), "PEM") == 0;
    Owned<CMS_ContentInfo> signedData(in ? readSignedData(in.get(), pem) : nullptr);
    // Extra certificates in which CMS_verify may find the signer's when the signed data do not
    // include it. Being in this list gives no trust: that comes from the store.
    Owned<STACK_OF(X509)> extra(sk_X509_new_null());
    // The checks run from left to right, so nothing is pushed unless the store, input and stack
    // exist. The push takes no reference: ca must live as long as the stack is used. Failures up
    // to here are script errors.
    if (!trusted || !signedData || !out || !extra || sk_X509_push(extra.get(), ca.get()) <= 0) {
        api->JS_ReportError(cx, "ERROR: CMS_Verify: %s", oldestError().c_str());
        return 0;
    }
    defineField(cx, descriptor, "certChain", api->JS_NewArrayObject(cx, 0, nullptr));
    // The parameters belong to the store and must not be freed here.
    X509_VERIFY_PARAM *param = X509_STORE_get0_param(store.get());
    // Without this, CMS_verify would check the chain for the purpose of S/MIME signing and turn
    // down certificates not issued for it.
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
    // These are flags of the X.509 chain check, added to those already set; the CMS flags of the
    // call below stay 0.
    X509_VERIFY_PARAM_set_flags(param, static_cast<unsigned long>(api->readNumberProperty(cx, descriptor, "flags", 0)));
    // A null content makes CMS_verify use the content inside the signed data. The content is
    // copied to out as it is digested.
    bool verified = CMS_verify(signedData.get(), extra.get(), store.get(), content.get(), out.get(), 0) == 1;
    // A signature that does not verify is a result, not a script error: the call still returns 1,
    // and the script learns the outcome from verify and verifyError.
    if (!verified) {
        std::string error = oldestError();
        defineReadOnly(cx, descriptor, "verifyError", api->makeStringN(cx, error.data(), error.size()));
    }
    defineField(cx, descriptor, "verify", host::makeBoolean(cx, verified));
    // Defined after a failed check too, with whatever CMS_verify had written by then, so out says
    // nothing about validity without verify.
    std::string written = memoryText(out.get());
    defineReadOnly(cx, descriptor, "out", api->makeStringN(cx, written.data(), written.size()));
    // Must come after oldestError above, which needs the queue; what is left would otherwise show
    // up in a later call's message.
    ERR_clear_error();
    return 1;
}

}  // namespace socket_module
