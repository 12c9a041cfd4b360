#pragma once
// The names under which a peer may ask for a library file: the name it had when it was
// added, its current name, or its path without the leading '/'. Letter case does not count.
// A name that matches none as sent is compared again percent-decoded, as other servents
// encode the request line ("%20" for a blank).
#include <string>
#include <string_view>

class TSharedFile;

bool RequestedNameMatches(const TSharedFile& file, std::string_view requested);
// "%41" becomes "A"; a '%' without two hexadecimal digits stays as it is.
std::string PercentDecoded(std::string_view text);
