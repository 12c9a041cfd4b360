#pragma once
// Texts the user sees for sizes, speeds, counts and addresses; conversions between the
// address texts and TAddressRecord; file size and date. No state. Numbers always use "."
// as decimal separator, whatever the locale.
#include "core/Address.h"

#include <cstdint>
#include <string>
#include <string_view>

// "1023 Bytes", "1.0 Kb", "12.5 MB", "1.00 GB", "2.50 TB".
std::string FormatSize(double bytes);
// Megabytes per hour: "1.0 MB/h".
std::string FormatSpeed(double bytesPerSecond);
// Counts with a blank between thousands: "1 234 567".
std::string FormatCount(int64_t count);
// The count line of the detail panel of a bounded file list.
std::string FileListCountText(int64_t count, int64_t maximum);
// Leading zeros up to width; a longer number is not cut. A sign stands before the zeros.
std::string ZeroPad(int64_t number, int width);
// Optional leading blanks and sign, then decimal digits only; anything else gives 0.
int32_t StrToIntOrZero(std::string_view text);
std::string RemoveBlanks(std::string_view text);
// Characters below 16 become "#" and their decimal code.
std::string ShowControlChars(std::string_view text);

// Reads up to four dot-separated numbers, each kept to its low 8 bits; missing middle
// numbers are 0 ("10.0.0" gives 10.0.0.0).
TAddressRecord ParseAddress(std::string_view text, uint16_t port);
// "10.0.0.1": the form sockets are opened with.
std::string FormatAddressDotted(const TAddressRecord& address);
// "010.000.000.001": the key by which addresses compare.
std::string FormatAddressPadded(const TAddressRecord& address);
std::string FormatAddressPadded(const TAddressRecord& address, uint16_t& port);
// "010.000.000.001:6346".
std::string FormatAddressWithPort(const TAddressRecord& address);
bool SameAddress(const TAddressRecord& a, const TAddressRecord& b);
bool SameHost(const TAddressRecord& a, const TAddressRecord& b); // port ignored
// Plain dotted text to the padded form; missing parts become "000".
std::string PadAddress(std::string_view dotted);
// Four decimal numbers of 0 to 255, one to three digits each, joined by ".".
bool IsDottedQuad(std::string_view text);
// Padded text (exactly 15 characters) to the plain dotted form; other text unchanged.
std::string UnpadAddress(std::string_view padded);

// "2003-12-30 14:05:09": a date-time as the lists show it.
std::string FormatDateTime(double dateTime);

// Last modification as a local date-time; the program's current time when unreadable.
double FileDateTime(const std::string& fileName);
