/*
 * Converts text between the engine's string form, plain byte strings and UTF-16. Going in, each
 * byte or UTF-16 unit becomes one engine character of at most three bytes. Coming out,
 * decodeInternal reads one character and moves the index on, and the caller picks the output form:
 * a byte, standard UTF-8 or UTF-16 units. Nothing is kept between calls, and a character cut off
 * by the end of the text is decoded from the bytes that are there.
 */
#include "engine_string.h"

namespace host {

namespace {

// Decodes one character of the engine's extended UTF-8 (up to 7 bytes, no
// validation: the engine made the text) and advances i.
uint32_t decodeInternal(const unsigned char *s, size_t n, size_t &i) {
    unsigned char b = s[i++];
    if (b < 0x80) return b;
    // The lead byte tells how many bytes follow, and the mask below keeps its payload bits: E2 82
    // AC has two more, so cp goes 2, 0x82, 0x20AC. A stray 0x80 to 0xBF counts as a character of
    // its own.
    int extra = b >= 0xFE ? 6 : b >= 0xFC ? 5 : b >= 0xF8 ? 4 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t cp = extra ? (b & (0x7F >> (extra + 1))) : b;
    for (int k = 0; k < extra && i < n; ++k) cp = (cp << 6) | (s[i++] & 0x3F);
    return cp;
}

// Takes values below 0x10000 only; appendUtf8 writes larger ones itself. Surrogates pass as three
// bytes each, as CESU-8 wants.
void appendInternal(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Standard UTF-8; a lone surrogate or a code point past U+10FFFF, which
// no UTF-8 reader takes, becomes U+FFFD.
void appendUtf8(std::string &out, uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x10000) {
        appendInternal(out, cp);
        return;
    }
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The end of the run of ASCII bytes that starts at i: those read the same
// in both forms, so they are copied whole.
size_t asciiRunEnd(const unsigned char *s, size_t n, size_t i) {
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

}  // namespace

std::string bytesToEngine(const char *bytes, size_t length) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes);
    std::string out;
    out.reserve(length + length / 4);
    for (size_t i = 0; i < length;) {
        size_t end = asciiRunEnd(s, length, i);
        out.append(bytes + i, end - i);
        // The run stopped at a byte of 0x80 or more, which takes two bytes: 0xE9 becomes C3 A9.
        if (end < length) appendInternal(out, s[end++]);
        i = end;
    }
    return out;
}

std::string engineToBytes(const char *internal, size_t length) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(internal);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        size_t end = asciiRunEnd(s, length, i);
        out.append(internal + i, end - i);
        i = end;
        if (i >= length) break;
        uint32_t cp = decodeInternal(s, length, i);
        if (cp <= 0xFF) {
            out += static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i < length) {
            // The second half is read through a copy of the index, so a character that is no low
            // surrogate stays for the next round. D83D with DE00 gives 0x1F600.
            size_t next = i;
            uint32_t low = decodeInternal(s, length, next);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i = next;
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string wideToEngine(const std::u16string &wide) {
    std::string out;
    out.reserve(wide.size());
    for (char16_t unit : wide) appendInternal(out, unit);
    return out;
}

std::u16string engineToWide(const char *internal, size_t length) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(internal);
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        uint32_t cp = decodeInternal(s, length, i);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            // Surrogates pass unchanged, so a pair in the text comes out as a valid UTF-16 pair.
            out += static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp);
        }
    }
    return out;
}

}  // namespace host
