#pragma once
// SHA-1 of file content in the form that Gnutella peers exchange: "urn:sha1:" and 32
// Base32 characters, upper case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// An incremental SHA-1 (libcrypto: several times faster here than Qt's own).
class Sha1 {
public:
    static constexpr std::size_t DigestSize = 20;

    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void Add(const char* data, std::size_t size);
    // The digest of everything added since the start; the hash starts again afterwards.
    std::array<uint8_t, DigestSize> Finish();
    void Restart();

private:
    evp_md_ctx_st* context_;
};

// RFC 4648 Base32 without padding, upper case: 32 characters for a SHA-1.
std::string Base32(const uint8_t* bytes, std::size_t size);
std::string Sha1Base32(std::string_view content);
// The digest that a text of 32 upper-case Base32 characters stands for; false for any other
// text. Base32 of the digest gives the same text back.
bool DecodeSha1Base32(std::string_view text, std::array<uint8_t, Sha1::DigestSize>& digest);
