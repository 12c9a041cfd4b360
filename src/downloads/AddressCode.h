#pragma once
// The supplier's address inside cache-file names: 20 letters and digits that decode to the
// padded address text again. The same address gives different codes from one call to the
// next (random picks among code characters and random fillers).
#include <string>
#include <string_view>

constexpr size_t AddressCodeLength = 20;

// Text of up to 15 digits and dots, padded on the left with '.' to 15 characters; a longer
// text keeps its first 15, any other character is taken as '0'.
std::string EncodeAddress(std::string_view address);
// The text again without its leading '.' characters; empty when the code is not one.
// Lower-case letters read as upper case.
std::string DecodeAddress(std::string_view code);
