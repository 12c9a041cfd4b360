#pragma once
// Between the four address bytes of a payload and the padded text form that addresses
// compare by.
#include "gnutella/GnuPayloads.h"

#include <string>
#include <string_view>

// "010.000.000.001".
std::string PaddedIp(const GnuIp& ip);
// Dotted or padded text; missing or unreadable parts give 0.
GnuIp IpFromText(std::string_view text);
