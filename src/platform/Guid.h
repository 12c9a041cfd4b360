#pragma once
#include <array>
#include <cstdint>
#include <string>

using TGuid = std::array<uint8_t, 16>;

// 16 bytes from the program-wide random generator.
TGuid NewGuid();
// The standard 38-character text: braces around 8-4-4-4-12 upper-case hexadecimal digits.
std::string GuidToText(const TGuid& guid);
// False when the text is not of that form.
bool GuidFromText(const std::string& text, TGuid& guid);
