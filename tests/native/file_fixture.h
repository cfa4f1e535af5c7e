// Fixtures of the File tests: a temporary folder, whole-file helpers and a
// package writer of the tests' own that lays a package block out byte by
// byte (sizes, directory text, member streams, marker, total length).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace file_fixture {

class TempDir {
public:
    // mkdtemp replaces the six X in place, so it needs a writable buffer with a closing NUL. If it
    // fails, path_ stays empty and the destructor removes nothing. An empty TMPDIR counts as
    // unset.
    TempDir() {
        const char *tmp = std::getenv("TMPDIR");
        std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-file-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
    }
    ~TempDir() {
        // FTW_DEPTH visits a folder's entries before the folder, which remove can delete only when
        // empty. FTW_PHYS keeps the walk from following links, so a link is deleted itself and its
        // target outside the folder stays.
        if (!path_.empty())
            nftw(path_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return std::remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder a second time, while the other object may still use it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string allByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes in every run and a
// failure can be repeated.
inline std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char &c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// compressBound gives the largest size the stream can take; compress then sets size to the real
// length, and the rest is cut off.
inline std::string zlibCompress(const std::string &bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size());
    out.resize(size);
    return out;
}

inline std::string bigEndian32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

struct Member {
    std::string path;
    std::string content;
    double time;
    std::string attributes;  // further entry properties as source text, e.g. `module:"app"`
};

// The directory in the engine's source form of an object, entries in order.
inline std::string directoryText(const std::vector<Member> &members, const std::vector<std::string> &streams) {
    // streams[i] must be the stream of members[i]; its length becomes csize.
    std::ostringstream text;
    // With the default of six digits, 1700000000000 and 1700000001000 would both print as 1.7e+12
    // and the seconds would be lost.
    text.precision(17);
    text << "({";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) text << ", ";
        text << "'" << members[i].path << "':{size:" << members[i].content.size() << ", csize:" << streams[i].size()
             << ", time:" << members[i].time;
        if (!members[i].attributes.empty()) text << ", " << members[i].attributes;
        text << "}";
    }
    text << "})";
    return text.str();
}

// C, D, the compressed directory, the member streams, marker, N.
inline std::string blockFromDirectory(const std::string &directory, const std::vector<std::string> &streams) {
    std::string compressedDirectory = zlibCompress(directory);
    std::string block = bigEndian32(static_cast<uint32_t>(compressedDirectory.size())) +
                        bigEndian32(static_cast<uint32_t>(directory.size())) + compressedDirectory;
    for (const std::string &stream : streams) block += stream;
    block += "\xAB\xCD\xAB\xCD";
    // The length counts the whole block, its own four bytes included: 8 + C + streams + 4 + 4.
    return block + bigEndian32(static_cast<uint32_t>(block.size() + 4));
}

// The members are compressed first because the directory text has to state their compressed sizes.
inline std::string packageBlock(const std::vector<Member> &members) {
    std::vector<std::string> streams;
    for (const Member &m : members) streams.push_back(zlibCompress(m.content));
    return blockFromDirectory(directoryText(members, streams), streams);
}

}  // namespace file_fixture
