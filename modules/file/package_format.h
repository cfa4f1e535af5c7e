// The package block appended to an executable (all integers unsigned 32-bit
// big-endian), with S its offset and E the marker's:
//   S: C (compressed directory size), S+4: D (directory text size),
//   S+8: the directory as one zlib stream, then each member's zlib stream
//   in directory order, E: the marker AB CD AB CD, E+4: N, the block's
//   length from S through N itself, so that S = E + 8 - N.
// Nothing here touches the engine. Every size and offset is checked against
// the block before anything is allocated or read from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsd_parser.h"

namespace file_module {

const int64_t kTrailerWindow = 20000;
const uint32_t kMaxDirectoryText = 64u << 20;

struct PackageTrailer {
    int64_t markerPos = 0;   // E
    uint32_t totalSize = 0;  // N
    int64_t start = 0;       // S
    uint32_t compressedDirectory = 0;  // C
    uint32_t directoryText = 0;        // D
};

struct PackageMember {
    int64_t pos = 0;
    int64_t csize = 0;
    int64_t size = 0;
};

struct PackageIndex {
    std::vector<FsdEntry> entries;        // the directory, in text order
    std::vector<PackageMember> members;   // one per entry
    std::map<std::string, size_t> byPath; // a path given twice names its last entry

    const PackageMember *find(const std::string &path) const;
};

// Finds the marker at 8 bytes before the end, else the first one in the
// last kTrailerWindow bytes, and reads and checks N, C and D. False when
// the file carries no sound package.
bool locatePackage(FILE *stream, int64_t fileSize, PackageTrailer &trailer);

// Reads the compressed directory into compressed (C bytes) and inflates it
// into text (room for D bytes); false when it cannot be read or inflated.
bool readDirectory(FILE *stream, const PackageTrailer &trailer, char *compressed, char *text, size_t &textLength);

// Parses the directory text and places each member; false when the text is
// not a directory or a member would lie outside the block.
bool indexPackage(const PackageTrailer &trailer, const std::string &text, PackageIndex &index);

// Reads csize bytes at pos; the count actually read.
size_t readAt(FILE *stream, int64_t pos, char *buffer, size_t count);

}  // namespace file_module
