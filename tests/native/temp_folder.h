// A temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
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
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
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
