/*
 * Turns the text of a package directory into a list of entries by recursive descent over one
 * string and one cursor. parseFsd runs the parser; parse walks the outer object, properties an
 * inner one, and key and value read the leaves, each moving the cursor past what it took. A
 * failure at any level goes straight up as false, and parseFsd then empties the list, so a caller
 * gets the whole directory or nothing.
 */
#include "fsd_parser.h"

#include <cstdlib>

namespace file_module {

namespace {

// Keeps a reference to the text, which must outlive the parser. The cursor is not rewound, so an
// object serves for one parse call.
class Parser {
public:
    explicit Parser(const std::string &text) : s_(text) {}

    bool parse(std::vector<FsdEntry> &entries) {
        skipBlanks();
        bool wrapped = accept('(');
        if (!accept('{')) return false;
        if (!accept('}')) {
            // A comma must be followed by another entry: in {a:{},} key finds no name at the
            // closing brace and parsing fails.
            do {
                FsdEntry entry;
                if (!key(entry.path) || !accept(':') || !properties(entry)) return false;
                entries.push_back(std::move(entry));
            } while (accept(','));
            if (!accept('}')) return false;
        }
        if (wrapped && !accept(')')) return false;
        skipBlanks();
        return i_ == s_.size();
    }

private:
    const std::string &s_;
    size_t i_ = 0;

    void skipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    bool accept(char c) {
        skipBlanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    }

    bool properties(FsdEntry &entry) {
        if (!accept('{')) return false;
        if (accept('}')) return true;
        do {
            std::pair<std::string, FsdValue> property;
            if (!key(property.first) || !accept(':') || !value(property.second)) return false;
            entry.properties.push_back(std::move(property));
        } while (accept(','));
        return accept('}');
    }

    // A quoted string, or a bare name as the source form writes identifiers.
    bool key(std::string &out) {
        skipBlanks();
        // quoted expects the cursor on the opening quote. It may give an empty key, which a bare
        // name may not be.
        if (i_ < s_.size() && (s_[i_] == '\'' || s_[i_] == '"')) return quoted(out);
        size_t start = i_;
        while (i_ < s_.size() && isNameChar(s_[i_])) ++i_;
        out = s_.substr(start, i_ - start);
        return !out.empty();
    }

    bool value(FsdValue &out) {
        skipBlanks();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '\'' || c == '"') {
            out.kind = FsdValue::String;
            return quoted(out.text);
        }
        if (word("true") || word("false")) {
            out.kind = FsdValue::Boolean;
            // c was read before word moved the cursor, so it still holds the first letter of the
            // word.
            out.flag = c == 't';
            return true;
        }
        return number(out);
    }

    bool word(const char *w) {
        std::string text(w);
        if (s_.compare(i_, text.size(), text) != 0) return false;
        // The word must end here: trueish is refused, and the cursor stays where it was.
        if (i_ + text.size() < s_.size() && isNameChar(s_[i_ + text.size()])) return false;
        i_ += text.size();
        return true;
    }

    bool number(FsdValue &out) {
        size_t start = i_;
        if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
        // Set by either run of digits, so 5. and .5 are numbers while a lone point or sign is not.
        bool digits = false;
        auto skipDigits = [&] {
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                ++i_;
                digits = true;
            }
        };
        skipDigits();
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            skipDigits();
        }
        if (!digits) return false;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
            // digits is already true from the mantissa, so only the cursor's movement shows that
            // 1e or 1e+ has no exponent digits.
            size_t exponent = i_;
            skipDigits();
            if (i_ == exponent) return false;
        }
        out.kind = FsdValue::Number;
        out.number = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
        return true;
    }

    // Moves the cursor only on success. For the two digits 4 and 1 the value is 4 * 16 + 1 = 65.
    int hexDigits(size_t count) {
        if (i_ + count > s_.size()) return -1;
        int v = 0;
        for (size_t k = 0; k < count; ++k) {
            char c = s_[i_ + k];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return -1;
            v = v * 16 + digit;
        }
        i_ += count;
        return v;
    }

    // Escapes of the source form; a character past 0xFF keeps its low byte,
    // as byte strings do.
    bool quoted(std::string &out) {
        char quote = s_[i_++];
        out.clear();
        while (i_ < s_.size() && s_[i_] != quote) {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            char e = s_[i_++];
            int code;
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case '0': out += '\0'; break;
                case 'x':
                case 'u':
                    code = hexDigits(e == 'x' ? 2 : 4);
                    if (code < 0) return false;
                    out += static_cast<char>(code & 0xFF);
                    break;
                // An escaped quote or backslash lands here and stands for itself, so it does not
                // end the string.
                default: out += e;
            }
        }
        if (i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
};

}  // namespace

const FsdValue *FsdEntry::find(const std::string &name) const {
    const FsdValue *found = nullptr;
    // The scan does not stop at the first match: for a repeated name the last value wins, as in a
    // script's object literal.
    for (const auto &property : properties)
        if (property.first == name) found = &property.second;
    return found;
}

bool parseFsd(const std::string &text, std::vector<FsdEntry> &entries) {
    entries.clear();
    Parser parser(text);
    if (parser.parse(entries)) return true;
    entries.clear();
    return false;
}

}  // namespace file_module
