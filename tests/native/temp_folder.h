// A temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/tarvo-test-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string &path() const { return path_; }

    // Writes a file below the folder and gives its full path.
    std::string write(const std::string &name, const std::string &content, mode_t mode = 0644) const {
        std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        chmod(file.c_str(), mode);
        return file;
    }

private:
    std::string path_;
};
