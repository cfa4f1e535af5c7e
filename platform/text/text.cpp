/*
 * Converts between UTF-8 and UTF-16 by way of single code points, and upper-cases UTF-16 text.
 * Going to UTF-16, decodeUtf8 takes one sequence and moves the caller's index, and utf8ToWide
 * splits what does not fit one unit. Going back, wideToUtf8 joins surrogate pairs and appendUtf8
 * writes the bytes. Malformed input is never reported as an error: a replacement character takes
 * its place and the conversion goes on.
 */
#include "text.h"

#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace text {

namespace {

const char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence starting at s[i]; advances i past it.
char32_t decodeUtf8(const std::string &s, size_t &i) {
    // The first byte is consumed before any check, so the caller's loop moves on even over invalid
    // input.
    unsigned char b = s[i++];
    if (b < 0x80) return b;
    int extra;
    char32_t cp;
    // C0 and C1 could only begin overlong forms, so the later overlong test needs just the longer
    // sequences.
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; }
    else return kReplacement;
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed: E2 41 gives U+FFFD, then "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string utf8ToWide(const std::string &utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string wideToUtf8(const std::u16string &wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // The increment consumes the low surrogate, so the loop does not see it again.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string upperCased(const std::u16string &wide) {
    // Created on the first call and kept for later ones.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::u16string out(wide);
    for (char16_t &c : out) c = static_cast<char16_t>(utf8 ? towupper_l(c, utf8) : std::towupper(c));
    return out;
}

}  // namespace text
