#pragma once
// Downloaded installers run only with a valid Ed25519 signature by one of the maker's keys.
// The keys file beside the program holds one public key a line (32 bytes in base64); '#'
// starts a comment. The signature file holds the 64 bytes of a detached signature.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using PublicKey = std::array<uint8_t, 32>;

// The keys of the file; lines that are no key are skipped.
std::vector<PublicKey> ReadPublicKeys(const std::string& path);

// True when signature is a valid signature of file by one of the keys; otherwise false with
// the reason.
bool VerifyDetachedSignature(const std::string& file, const std::string& signature,
                             const std::vector<PublicKey>& keys, std::string& why);
