/*
 * Computes SHA-1 digests through libcrypto and converts them to and from Base32 text, regrouping
 * the bits between 8-bit bytes and 5-bit characters, highest bits first.
 */
#include "sharing/ContentHash.h"

#include <openssl/evp.h>

#include <new>

namespace {
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
} // namespace

Sha1::Sha1() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    Restart();
}

Sha1::~Sha1() {
    EVP_MD_CTX_free(context_);
}

void Sha1::Restart() {
    EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
}

void Sha1::Add(const char* data, std::size_t size) {
    EVP_DigestUpdate(context_, data, size);
}

std::array<uint8_t, Sha1::DigestSize> Sha1::Finish() {
    std::array<uint8_t, DigestSize> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &length);
    // A finished context takes no more data until it is initialised again.
    Restart();
    return digest;
}

std::string Base32(const uint8_t* bytes, std::size_t size) {
    std::string text;
    // Rounded up: 20 bytes are 160 bits, and (160 + 4) / 5 gives 32 characters.
    text.reserve((size * 8 + 4) / 5);
    uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += Alphabet[(buffer >> bits) & 31];
        }
    }
    // Left-over bits are filled with zeros on the right: the byte 0xFF gives 31, '7', then its
    // last three bits become 11100, 28, '4'.
    if (bits > 0) text += Alphabet[(buffer << (5 - bits)) & 31];
    return text;
}

std::string Sha1Base32(std::string_view content) {
    Sha1 sha;
    sha.Add(content.data(), content.size());
    const auto digest = sha.Finish();
    return Base32(digest.data(), digest.size());
}

bool DecodeSha1Base32(std::string_view text, std::array<uint8_t, Sha1::DigestSize>& digest) {
    if (text.size() != 32) return false;
    uint64_t buffer = 0;
    int bits = 0;
    std::size_t out = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        if (c >= '2' && c <= '7') value = c - '2' + 26;
        if (value < 0) return false;
        buffer = (buffer << 5) | uint64_t(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            // 32 characters carry 160 bits, so exactly 20 bytes are written. A bad character
            // further on returns false with digest partly overwritten.
            digest[out++] = uint8_t(buffer >> bits);
        }
    }
    return true;
}
