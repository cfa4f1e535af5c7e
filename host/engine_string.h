// The one pair of converters between the engine's internal string form
// (CESU-8 with extended UTF-8) and what natives hold: byte strings (one
// character per byte) and UTF-16. Raw bytes never enter the engine as they
// are: a leading 0x80 or 0xFF would turn the string into a Symbol.
#pragma once

#include <string>

namespace host {

// Byte n becomes the character U+00nn.
std::string bytesToEngine(const char *bytes, size_t length);
// Each character up to U+00FF gives its byte. One above, which no byte
// string holds (a decoded text, a \u escape), gives its UTF-8 bytes, a
// surrogate pair as one character: cut to its low 8 bits it would turn into
// another character, a quote or a NUL in a file or an answer.
std::string engineToBytes(const char *internal, size_t length);
// Each UTF-16 unit becomes one engine character (surrogates stay separate).
std::string wideToEngine(const std::u16string &wide);
std::u16string engineToWide(const char *internal, size_t length);

}  // namespace host
