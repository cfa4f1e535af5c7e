// Shortcuts as desktop entry files, the form desktop menus and autostart
// folders read.
#pragma once

#include <string>
#include <vector>

namespace shortcuts {

struct Shortcut {
    std::string command;  // the program to start (UTF-8)
    std::vector<std::string> arguments;
    std::string description;
    std::string icon;       // file that holds the icon
    bool elevated = false;  // started through pkexec
};

// Where a shortcut named by link goes: a ".lnk" ending becomes ".desktop",
// any other name gets ".desktop" added unless it has it.
std::string entryPath(const std::string &link);

// The desktop entry text; its Name is the file's base name. Every argument
// of Exec is quoted so that no data can split it or reach a field code.
std::string entryText(const std::string &path, const Shortcut &shortcut);

// Writes the entry for link; 0 or -errno.
int writeShortcut(const std::string &link, const Shortcut &shortcut);

}  // namespace shortcuts
