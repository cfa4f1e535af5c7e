/*
 * Finds the package block in a file and works out where each member lies. The steps run in order:
 * locatePackage fills the trailer, readDirectory uses it to read and inflate the directory, and
 * indexPackage parses that text and adds up the member positions. Each gives false on input that
 * does not fit, and the later steps rely on the bounds checked before them. File access goes
 * through readAt, which leaves the stream's position moved.
 */
#include "package_format.h"

#include <cmath>
#include <zlib.h>

namespace file_module {

namespace {

const unsigned char kMarker[4] = {0xAB, 0xCD, 0xAB, 0xCD};

uint32_t bigEndian(const unsigned char *p) {
    // Each byte is widened before the shift, so a first byte of 0x80 or more cannot run into a
    // sign bit. 00 00 01 2C gives 300.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool isMarker(const unsigned char *p) { return p[0] == kMarker[0] && p[1] == kMarker[1] && p[2] == kMarker[2] && p[3] == kMarker[3]; }

bool findMarker(FILE *stream, int64_t fileSize, int64_t &markerPos) {
    unsigned char tail[4];
    if (readAt(stream, fileSize - 8, reinterpret_cast<char *>(tail), 4) == 4 && isMarker(tail)) {
        markerPos = fileSize - 8;
        return true;
    }
    int64_t windowSize = fileSize < kTrailerWindow ? fileSize : kTrailerWindow;
    int64_t windowStart = fileSize - windowSize;
    std::vector<unsigned char> window(static_cast<size_t>(windowSize));
    size_t got = readAt(stream, windowStart, reinterpret_cast<char *>(window.data()), window.size());
    for (size_t i = 0; i + 4 <= got; ++i) {
        if (isMarker(&window[i])) {
            markerPos = windowStart + static_cast<int64_t>(i);
            return true;
        }
    }
    return false;
}

// A directory number as a non-negative whole count, or -1.
int64_t wholeCount(const FsdValue *v) {
    if (!v || v->kind != FsdValue::Number || !std::isfinite(v->number)) return -1;
    double whole = std::trunc(v->number);
    // Up to 2 to the 53rd a double holds every whole number exactly, and the cast stays in range.
    // 812.7 gives 812.
    return whole < 0 || whole > 9007199254740992.0 ? -1 : static_cast<int64_t>(whole);
}

}  // namespace

size_t readAt(FILE *stream, int64_t pos, char *buffer, size_t count) {
    if (pos < 0 || fseeko(stream, static_cast<off_t>(pos), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, count, stream);
}

bool locatePackage(FILE *stream, int64_t fileSize, PackageTrailer &trailer) {
    if (fileSize < 8) return false;
    int64_t markerPos = 0;
    if (!findMarker(stream, fileSize, markerPos)) return false;
    unsigned char field[8];
    // The first marker in the window may sit inside member data: whatever
    // it points at must hold together, or there is no package.
    if (readAt(stream, markerPos, reinterpret_cast<char *>(field), 8) != 8 || !isMarker(field)) return false;
    trailer.markerPos = markerPos;
    trailer.totalSize = bigEndian(field + 4);
    // With the marker at 10000 and N = 3008 the block starts at 7000. The sum is signed 64-bit, so
    // an N that is too large gives a negative start and is refused.
    trailer.start = markerPos + 8 - static_cast<int64_t>(trailer.totalSize);
    if (trailer.start < 0) return false;
    if (readAt(stream, trailer.start, reinterpret_cast<char *>(field), 8) != 8) return false;
    trailer.compressedDirectory = bigEndian(field);
    trailer.directoryText = bigEndian(field + 4);
    // An N that is too small fails here: N = 8 puts the start on the marker, and start + 8 is
    // already past it. directoryText is capped because the caller allocates that much before
    // inflating.
    return trailer.start + 8 + int64_t(trailer.compressedDirectory) <= markerPos &&
           trailer.directoryText <= kMaxDirectoryText;
}

bool readDirectory(FILE *stream, const PackageTrailer &trailer, char *compressed, char *text, size_t &textLength) {
    size_t size = trailer.compressedDirectory;
    if (readAt(stream, trailer.start + 8, compressed, size) != size) return false;
    uLongf produced = trailer.directoryText;
    int status = uncompress(reinterpret_cast<Bytef *>(text), &produced, reinterpret_cast<const Bytef *>(compressed), size);
    textLength = produced;
    return status == Z_OK;
}

bool indexPackage(const PackageTrailer &trailer, const std::string &text, PackageIndex &index) {
    index = PackageIndex();
    if (!parseFsd(text, index.entries)) return false;
    // Members follow the compressed directory without gaps: a start of 7000 and a directory of 500
    // bytes put the first at 7508, and a csize of 401 puts the next at 7909.
    int64_t pos = trailer.start + 8 + trailer.compressedDirectory;
    for (size_t i = 0; i < index.entries.size(); ++i) {
        const FsdEntry &entry = index.entries[i];
        PackageMember member;
        member.pos = pos;
        member.csize = wholeCount(entry.find("csize"));
        const FsdValue *size = entry.find("size");
        if (member.csize < 0 || !size || size->kind != FsdValue::Number) return false;
        member.size = size->number >= 1 ? wholeCount(size) : 0;  // below 1 (or NaN): an empty member
        // A member may end exactly at the marker. The limit in wholeCount keeps the sum from
        // overflowing.
        if (member.size < 0 || member.pos + member.csize > trailer.markerPos) return false;
        pos += member.csize;
        index.members.push_back(member);
        index.byPath[entry.path] = i;
    }
    return true;
}

// Null for an unknown path. The pointer goes into members, so it holds only while the index is
// unchanged.
const PackageMember *PackageIndex::find(const std::string &path) const {
    auto found = byPath.find(path);
    return found == byPath.end() ? nullptr : &members[found->second];
}

}  // namespace file_module
