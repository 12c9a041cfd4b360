#pragma once
// The names of the files in the cache directory; the names carry all the metadata of the
// pieces. Positions are fixed: characters 1-6 are the download's prefix, 7 is '-', 8-17
// the piece's start, 19-38 the supplier's address code, 40-49 the sample offset of a
// verification fetch; a probe name holds the confirmed piece's start in 1-10 and the probe
// offset in 12-21. Every name here is a file name only, without the directory.
#include <cstdint>
#include <string>
#include <string_view>

enum class CacheKind {
    Transfer,    // P-S-A.GET: a block fetch in progress
    Confirmed,   // P-S.VCF
    Unconfirmed, // P-S-A.VCV
    Probe,       // S-O-C.VTH
    Verification // P-S-A-O.VTV
};

constexpr size_t PrefixLength = 6;
constexpr size_t OffsetLength = 10;
// Up to the end of the start offset: the length of a confirmed piece's name without ".VCF".
constexpr size_t PieceStemLength = PrefixLength + 1 + OffsetLength;
// Up to the end of the address code: P-S-A.
constexpr size_t SuppliedStemLength = PieceStemLength + 1 + 20;

// An offset as 10 decimal digits.
std::string OffsetText(int32_t offset);

std::string TransferName(std::string_view prefix, int32_t start, std::string_view address);
std::string ConfirmedName(std::string_view prefix, int32_t start);
std::string ProbeName(int32_t pieceStart, int32_t probeOffset, int32_t counter);
// The sample of the unconfirmed piece's name at the given offset inside it.
std::string VerificationName(std::string_view unconfirmedName, int32_t sampleOffset);
// P-S-A.GET becomes P-S-A.VCV; P-S-A.GET or P-S-A.VCV becomes P-S.VCF.
std::string UnconfirmedNameOf(std::string_view transferName);
std::string ConfirmedNameOf(std::string_view suppliedName);

// What a name says. Fields that its kind does not carry stay empty or -1.
struct CacheName {
    CacheKind kind = CacheKind::Confirmed;
    std::string prefix;
    int32_t start = -1;
    std::string addressCode;
    int32_t offset = -1;  // the sample offset (".VTV") or the probe offset (".VTH")
    int32_t counter = -1; // ".VTH" only
};

// True when the name has exactly the layout of its kind (extensions in either case, digits
// where numbers stand, offsets within 32 bits); anything else is not a cache file.
bool ParseCacheName(std::string_view name, CacheName& parsed);
// The file name part of a path.
std::string_view FileNamePart(std::string_view path);
