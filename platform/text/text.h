// Text conversions at the boundary between the engine and Linux: scripts
// hold UTF-16 (or byte strings), the operating system takes UTF-8.
#pragma once

#include <string>

namespace text {

// Invalid UTF-8 decodes as U+FFFD; characters past U+FFFF become surrogate pairs.
std::u16string utf8ToWide(const std::string &utf8);
// Unpaired surrogates encode as U+FFFD.
std::string wideToUtf8(const std::u16string &wide);
// Upper-cased by the rules of C.UTF-8, whatever locale the process runs in,
// so that names compare alike in every locale.
std::u16string upperCased(const std::u16string &wide);

}  // namespace text
