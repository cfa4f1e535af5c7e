// File.codec: SHA digests, password-based AES-128-CBC and Base64 over byte
// strings. The AES modes exist for the format's sake: their key and IV
// come from the bare SHA-1 of the password, with no salt, so nothing of
// the system's own that must stay secret may rely on them.
// The digests use OpenSSL's own SHA functions, which need none of its
// provider machinery: the EVP path sets that up at the first digest (some
// 2 MB of memory), and the agent takes a few digests a second.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>

#include "file_module.h"

namespace file_module {

namespace {

enum CodecMode { kSha1 = 1, kSha224 = 2, kSha256 = 3, kSha384 = 4, kSha512 = 5, kEncrypt = 8, kDecrypt = 9,
                 kBase64Encode = 16, kBase64Decode = 17 };

template <typename Context, int (*Init)(Context *), int (*Update)(Context *, const void *, size_t),
          int (*Final)(unsigned char *, Context *), size_t Length>
std::string digestWith(const std::string &in) {
    Context context;
    unsigned char digest[Length];
    if (!Init(&context) || !Update(&context, in.data(), in.size()) || !Final(digest, &context)) return std::string();
    return std::string(reinterpret_cast<char *>(digest), Length);
}

using Digest = std::string (*)(const std::string &);

const auto sha1 = digestWith<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, SHA_DIGEST_LENGTH>;

Digest digestOf(int mode) {
    switch (mode) {
        case kSha1: return sha1;
        case kSha224: return digestWith<SHA256_CTX, SHA224_Init, SHA224_Update, SHA224_Final, SHA224_DIGEST_LENGTH>;
        case kSha256: return digestWith<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, SHA256_DIGEST_LENGTH>;
        case kSha384: return digestWith<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final, SHA384_DIGEST_LENGTH>;
        case kSha512: return digestWith<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final, SHA512_DIGEST_LENGTH>;
        default: return nullptr;
    }
}

std::string hexOf(const std::string &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Zero-padded to whole blocks both ways; decryption drops trailing zeros.
// Only whole input blocks are decrypted, so nothing past the input is read.
bool aes128Cbc(bool encrypt, const std::string &password, std::string data, std::string &out) {
    std::string digest = sha1(password);
    const unsigned char *key = reinterpret_cast<const unsigned char *>(digest.data());
    if (encrypt) data.resize((data.size() + 15) / 16 * 16, '\0');
    else data.resize(data.size() / 16 * 16);
    out.assign(data.size(), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, key + 4, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) &&
              (data.empty() || EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(&out[0]), &written,
                                                reinterpret_cast<const unsigned char *>(data.data()),
                                                static_cast<int>(data.size())));
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    if (!encrypt) {
        size_t end = out.size();
        while (end > 0 && out[end - 1] == '\0') --end;
        out.resize(end);
    }
    return true;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::string &in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        size_t n = in.size() - i < 3 ? in.size() - i : 3;
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

// Characters outside the alphabet are skipped; "=" counts as a zero that
// is padding. Only whole groups of four count towards the length.
std::string base64Decode(const std::string &in) {
    std::string bytes;
    size_t counted = 0, padding = 0;
    uint32_t group = 0;
    for (char c : in) {
        int v = base64Value(c);
        if (v < 0) continue;
        if (c == '=') ++padding;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++counted % 4 == 0) {
            for (int k = 2; k >= 0; --k) bytes += static_cast<char>((group >> (8 * k)) & 0xFF);
            group = 0;
        }
    }
    size_t whole = counted / 4 * 3;
    return bytes.substr(0, whole > padding ? whole - padding : 0);
}

}  // namespace

// File.codec(mode, in, [password]) -> digest text, cipher bytes or Base64
int file_codec(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    int mode = toInt32(api->valueToNumber(cx, argv[0]));
    std::string in = host::bytesOf(cx, argv[1]);
    std::string out;
    if (Digest digest = digestOf(mode)) {
        out = hexOf(digest(in));
        *rval = api->makeString(cx, out.c_str(), nullptr);
        return 1;
    }
    switch (mode) {
        case kEncrypt:
        case kDecrypt:
            // the password ends at its first NUL; a missing one reads "undefined"
            if (!aes128Cbc(mode == kEncrypt, api->valueToBytes(cx, argv[2]), in, out)) {
                api->JS_ReportError(cx, "File.codec: the AES cipher fails");
                return 0;
            }
            break;
        case kBase64Encode: out = base64Encode(in); break;
        case kBase64Decode: out = base64Decode(in); break;
        default: return 1;
    }
    *rval = api->makeStringN(cx, out.data(), out.size());
    return 1;
}

}  // namespace file_module
