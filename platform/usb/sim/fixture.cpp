// Reads the fixture of a simulated device: one line per item, '#' starts a
// comment line.
//   device <vendor> <product> <release> <iManufacturer> <iProduct> <iSerialNumber>
//   string <index> <text to the end of the line>
//   usage <name> <page> <id>           names the usages that paths use
//   bus <hardware id> <setup class>    a device that is listed and nothing more
//   quirk unsigned-limits | no-hid-descriptor   a firmware habit (model.h)
//   <F|I|O> <report> <path> <size> <count> <min> <max> <unit> <exponent> <flags> [<values>]
//   <F|I|O> <report> - <size> <count>  padding
// flags: "-" or a comma list of "const" (not writable) and "vol" (volatile);
// values: raw values separated by commas, one for every field or one for all.
// Report 0 describes a device without report ids: then every field is in
// report 0.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "model.h"
#include "platform/text/text.h"

namespace usb::sim {

// Turns fixture text into a Fixture and stops at the first error. loadFixture() reads the file and
// passes its text to parseFixture(), which feeds the lines in order to one LineParser and then
// calls checkPaths(). Paths are checked last because a usage line may follow the fields that use
// its name. The parser writes straight into the caller's Fixture, so after a failure it may be
// partly filled. parseNumber(), splitList() and parseReportKey() also serve the device's control
// commands.
bool parseNumber(const std::string &text, int64_t *value) {
    if (text.empty()) return false;
    size_t at = 0;
    bool negative = text[0] == '-';
    if (negative) at = 1;
    int base = 10;
    // The sign comes before the prefix, so "-0x10" is -16. For a lone "-" the position equals the
    // size, which compare() still accepts.
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    // Refuses "-" and "0x", which have no digits left. Fifteen hex digits stay below 2^60, so n
    // cannot overflow; leading zeros count towards the 15.
    if (at >= text.size() || text.size() - at > 15) return false;  // no overflow
    int64_t n = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        // The 99 given to other characters fails in both bases, and a hex letter fails in base 10,
        // so "1a" is refused while "0x1a" is 26.
        if (digit >= base) return false;
        n = n * base + digit;
    }
    *value = negative ? -n : n;
    return true;
}

// Empty parts in the middle are kept and one after a final separator is not: "1,,2" gives three
// parts, "1,2," gives two. Empty text gives none.
std::vector<std::string> splitList(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

namespace {

// 32768 bits, which is 4096 bytes of report data.
constexpr unsigned kMaxReportBits = 8 * 4096;

// Both bounds are inclusive. When the number parses but is out of range, *value has already been
// overwritten, so use it only after a true result.
bool parseInRange(const std::string &text, int64_t low, int64_t high, int64_t *value) {
    return parseNumber(text, value) && *value >= low && *value <= high;
}

// Keeps references to the caller's fixture and problem text, so both must outlive it. One parser
// must see all lines of a fixture, because the report sizes add up across them.
class LineParser {
public:
    LineParser(Fixture &fixture, std::string &problem) : fixture_(fixture), problem_(problem) {}

    bool parse(const std::string &line) {
        std::istringstream in(line);
        std::vector<std::string> words;
        // Splitting at white space also removes indentation and a trailing '\r'. A '#' counts as a
        // comment only at the start of the first word.
        for (std::string word; in >> word;) words.push_back(word);
        if (words.empty() || words[0][0] == '#') return true;
        const std::string &kind = words[0];
        if (kind == "device") return device(words);
        if (kind == "string") return string(line, words);
        if (kind == "usage") return usage(words);
        if (kind == "bus") return bus(words);
        if (kind == "quirk") return quirk(words);
        if (kind == "F" || kind == "I" || kind == "O") return field(words);
        if (kind == "zarn") return parseZarnLine(line, words, &fixture_, &problem_);
        return fail("unknown item '" + kind + "'");
    }

    bool checkPaths() {
        for (const FieldSpec &field : fixture_.fields) {
            // A padding line sets no path, so there are no components to check for it.
            for (const std::string &component : splitList(field.path, '.')) {
                size_t bracket = component.find('[');
                std::string name = component.substr(0, bracket);
                if (!fixture_.usages.count(name)) return fail("no usage line names '" + name + "' of " + field.path);
                int64_t index;
                // For "Flow[2]" the bracket is at 4 and the size is 7, so one character from
                // position 5 is parsed: "2". The closing bracket is tested first, since the length
                // calculation counts on it.
                if (bracket != std::string::npos &&
                    (component.back() != ']' ||
                     !parseInRange(component.substr(bracket + 1, component.size() - bracket - 2), 1, 127, &index)))
                    return fail("a collection index is [1] to [127] in " + field.path);
            }
        }
        return true;
    }

private:
    // Returns false so that a caller can store the reason and leave in one statement.
    bool fail(const std::string &reason) {
        problem_ = reason;
        return false;
    }

    bool device(const std::vector<std::string> &w) {
        int64_t v[6];
        if (w.size() != 7) return fail("device takes six numbers");
        // The first three numbers are 16 bits wide and the string indexes 8, so the casts below
        // lose nothing.
        for (int i = 0; i < 6; ++i)
            if (!parseInRange(w[i + 1], 0, i < 3 ? 0xFFFF : 0xFF, &v[i])) return fail("bad number '" + w[i + 1] + "'");
        fixture_.hasDevice = true;
        fixture_.vendorId = static_cast<uint16_t>(v[0]);
        fixture_.productId = static_cast<uint16_t>(v[1]);
        fixture_.release = static_cast<uint16_t>(v[2]);
        fixture_.manufacturerString = static_cast<uint8_t>(v[3]);
        fixture_.productString = static_cast<uint8_t>(v[4]);
        fixture_.serialString = static_cast<uint8_t>(v[5]);
        return true;
    }

    bool string(const std::string &line, const std::vector<std::string> &w) {
        int64_t index;
        if (w.size() < 2 || !parseInRange(w[1], 1, 0xFF, &index)) return fail("string takes an index from 1 to 255");
        // The text is taken from the original line, because the split words have lost the spacing
        // inside it.
        std::istringstream in(line);
        std::string keyword, number, textPart;
        in >> keyword >> number;
        std::getline(in, textPart);
        // For text of blanks only, the search returns npos and erase() empties the string, which
        // is accepted.
        textPart.erase(0, textPart.find_first_not_of(" \t"));
        while (!textPart.empty() && (textPart.back() == '\r' || textPart.back() == ' ')) textPart.pop_back();
        std::u16string wide = text::utf8ToWide(textPart);
        // A string descriptor has a two-byte header and a one-byte length: 2 + 126 * 2 = 254 fits,
        // one more unit would not. The count is in UTF-16 units, so a character outside the basic
        // plane takes two.
        if (wide.size() > 126) return fail("string longer than a descriptor holds");
        // A later line with the same index replaces the earlier text.
        fixture_.strings[static_cast<uint8_t>(index)] = wide;
        return true;
    }

    bool usage(const std::vector<std::string> &w) {
        int64_t page, id;
        if (w.size() != 4 || !parseInRange(w[2], 1, 0xFFFF, &page) || !parseInRange(w[3], 0, 0xFFFF, &id))
            return fail("usage takes a name, a page and an id");
        // The page goes in the upper 16 bits: page 0x84 and id 0x30 give 0x00840030.
        fixture_.usages[w[1]] = static_cast<uint32_t>(page << 16 | id);
        return true;
    }

    bool bus(const std::vector<std::string> &w) {
        if (w.size() != 3) return fail("bus takes a hardware id and a setup class");
        fixture_.others.push_back(OtherDevice{w[1], w[2]});
        return true;
    }

    bool quirk(const std::vector<std::string> &w) {
        if (w.size() == 2 && w[1] == "unsigned-limits")
            fixture_.unsignedLimits = true;
        else if (w.size() == 2 && w[1] == "no-hid-descriptor")
            fixture_.noHidDescriptor = true;
        else
            return fail("quirk takes unsigned-limits or no-hid-descriptor");
        return true;
    }

    bool field(const std::vector<std::string> &w) {
        FieldSpec f;
        f.type = w[0][0];
        int64_t n;
        bool padding = w.size() == 5 && w[2] == "-";
        if (!padding && w.size() != 10 && w.size() != 11) return fail("a field line has 10 or 11 words");
        if (!parseInRange(w[1], 0, 0xFF, &n)) return fail("report id from 0 to 255");
        f.reportId = static_cast<uint8_t>(n);
        // Comparing with the first field is enough, since every field already stored passed this
        // same test.
        if (!fixture_.fields.empty() && (fixture_.fields[0].reportId == 0) != (n == 0))
            return fail("report 0 means a device without report ids: all its fields are in report 0");
        if (!parseInRange(w[3], 1, 32, &n)) return fail("size from 1 to 32 bits");
        f.size = static_cast<unsigned>(n);
        if (!parseInRange(w[4], 1, 255, &n)) return fail("count from 1 to 255");
        f.count = static_cast<unsigned>(n);
        if (!padding && !fieldDetails(w, f)) return false;
        // One line adds at most 32 * 255 = 8160 bits, so only several lines together can pass the
        // limit.
        if (!fitsReport(f)) return fail("report " + reportKey(f.type, f.reportId) + " too long");
        fixture_.fields.push_back(f);
        return true;
    }

    // Reads up to w[9] without a check; field() has made sure that a line that is not padding has
    // 10 or 11 words.
    bool fieldDetails(const std::vector<std::string> &w, FieldSpec &f) {
        f.path = w[2];
        int64_t n;
        if (!parseInRange(w[5], INT32_MIN, INT32_MAX, &f.min) || !parseInRange(w[6], INT32_MIN, INT32_MAX, &f.max) ||
            f.min > f.max)
            return fail("bad logical limits");
        if (!parseInRange(w[7], 0, UINT32_MAX, &n)) return fail("bad unit");
        f.unit = static_cast<uint32_t>(n);
        // The range of a signed four-bit number, the form in which HID stores a unit exponent.
        if (!parseInRange(w[8], -8, 7, &n)) return fail("exponent from -8 to 7");
        f.exponent = static_cast<int>(n);
        if (w[9] != "-") {
            for (const std::string &flag : splitList(w[9], ',')) {
                if (flag == "const")
                    f.constant = true;
                else if (flag == "vol")
                    f.isVolatile = true;
                else
                    return fail("unknown flag '" + flag + "'");
            }
        }
        std::vector<std::string> values = w.size() == 11 ? splitList(w[10], ',') : std::vector<std::string>{"0"};
        if (values.size() != 1 && values.size() != f.count) return fail("one value, or one per field");
        for (const std::string &text : values) {
            if (!parseNumber(text, &n)) return fail("bad value '" + text + "'");
            f.values.push_back(n);
        }
        // A single value is repeated for every field: count 4 with "7" gives 7,7,7,7. With one
        // value per field the size already matches and nothing changes.
        f.values.resize(f.count, f.values[0]);
        return true;
    }

    // Adds the field to the total before testing it, so call it once per field. Padding counts
    // too.
    bool fitsReport(const FieldSpec &f) {
        unsigned &bits = reportBits_[{f.type, f.reportId}];
        bits += f.size * f.count;
        return bits <= kMaxReportBits;
    }

    Fixture &fixture_;
    std::string &problem_;
    // Bits used so far by letter and id; F005 and I005 have separate totals, each starting at 0.
    std::map<std::pair<char, uint8_t>, unsigned> reportBits_;
};

}  // namespace

bool parseFixture(const std::string &text, Fixture *fixture, std::string *problem) {
    *fixture = Fixture();
    std::string reason;
    LineParser parser(*fixture, reason);
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!parser.parse(line)) {
            *problem = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    // Errors found here carry no line number; the message names the path instead.
    if (!parser.checkPaths()) {
        *problem = reason;
        return false;
    }
    // A fixture with only bus lines needs no device line.
    if (!fixture->hasDevice && !fixture->fields.empty()) {
        *problem = "fields without a device line";
        return false;
    }
    return true;
}

bool loadFixture(const std::string &path, Fixture *fixture, std::string *problem) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *problem = path + ": cannot be read (errno " + std::to_string(errno) + ")";
        return false;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
    ::close(fd);
    if (parseFixture(text, fixture, problem)) return true;
    *problem = path + ": " + *problem;
    return false;
}

// Pads the id to three digits: 'F' and 5 give "F005". The longest key takes 4 characters and the
// terminator.
std::string reportKey(char type, uint8_t id) {
    char key[8];
    std::snprintf(key, sizeof key, "%c%03u", type, static_cast<unsigned>(id));
    return key;
}

bool parseReportKey(const std::string &key, char *type, uint8_t *id) {
    int64_t n;
    if (key.size() < 2 || (key[0] != 'F' && key[0] != 'I' && key[0] != 'O')) return false;
    // The id goes through parseNumber(), so "F5", "F005" and "F0x05" name the same report; leading
    // zeros do not mean octal.
    if (!parseInRange(key.substr(1), 0, 0xFF, &n)) return false;
    *type = key[0];
    *id = static_cast<uint8_t>(n);
    return true;
}

}  // namespace usb::sim
