#pragma once
// The program-wide local address of every socket, given by --bind so that several nodes can
// run on one machine. Empty means any address.
#include <string>

// False, changing nothing, when the text is neither empty nor a dotted IPv4 address.
bool SetBindAddress(std::string address);
const std::string& BindAddress();
