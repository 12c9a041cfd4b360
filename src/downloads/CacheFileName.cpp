/*
 * Builds cache file names from their parts and takes them apart again by position, with no state
 * kept between calls. The parser chooses the kind by the extension, then hands the stem to a
 * reader or, for a probe, reads the three numbers itself. The reader for names with a supplier
 * runs the shorter one first and adds the address code. Derived names are cut from the front of an
 * existing name, so builders and parser have to agree on the same fixed lengths.
 */
#include "downloads/CacheFileName.h"

#include "core/Format.h"
#include "downloads/AddressCode.h"

#include <charconv>

namespace {
constexpr size_t ExtensionLength = 4;

bool AllDigits(std::string_view text) {
    // Without this the loop would pass an empty text as digits.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits only and within 32 bits.
bool ReadNumber(std::string_view text, int32_t& value) {
    // std::from_chars takes a leading '-' for a signed value, so the digits are checked first. Ten
    // digits can still be too large: 2147483647 is read, 2147483648 comes back as an error.
    if (!AllDigits(text)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool IsCodeChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsAddressCode(std::string_view text) {
    if (text.size() != AddressCodeLength) return false;
    for (char c : text)
        if (!IsCodeChar(c)) return false;
    return true;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // Letters are folded by hand below, so the result does not depend on the locale.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Prefix, '-' and start: the first 17 characters of every name that starts with a prefix.
bool ReadPieceStem(std::string_view name, CacheName& parsed) {
    // The length is tested first, which keeps the index and the cuts below inside the name. A
    // longer name passes here; ParseCacheName compares the exact length.
    if (name.size() < PieceStemLength || name[PrefixLength] != '-') return false;
    const std::string_view prefix = name.substr(0, PrefixLength);
    if (!AllDigits(prefix)) return false;
    if (!ReadNumber(name.substr(PrefixLength + 1, OffsetLength), parsed.start)) return false;
    parsed.prefix = std::string(prefix);
    return true;
}

// The stem P-S-A of the names that name a supplier.
bool ReadSuppliedStem(std::string_view name, CacheName& parsed) {
    if (name.size() < SuppliedStemLength || name[PieceStemLength] != '-') return false;
    if (!ReadPieceStem(name, parsed)) return false;
    // AddressCodeLength has to equal the 20 counted in SuppliedStemLength, or the code would be
    // cut at the wrong place.
    const std::string_view code = name.substr(PieceStemLength + 1, AddressCodeLength);
    if (!IsAddressCode(code)) return false;
    parsed.addressCode = std::string(code);
    return true;
}
} // namespace

std::string OffsetText(int32_t offset) {
    // The full width makes name order the order of starts: 0000000999 sorts before 0000001000.
    return ZeroPad(offset, int(OffsetLength));
}

std::string TransferName(std::string_view prefix, int32_t start, std::string_view address) {
    return std::string(prefix) + "-" + OffsetText(start) + "-" + EncodeAddress(address) + ".GET";
}

std::string ConfirmedName(std::string_view prefix, int32_t start) {
    return std::string(prefix) + "-" + OffsetText(start) + ".VCF";
}

std::string ProbeName(int32_t pieceStart, int32_t probeOffset, int32_t counter) {
    return OffsetText(pieceStart) + "-" + OffsetText(probeOffset) + "-" + std::to_string(counter) +
           ".VTH";
}

std::string VerificationName(std::string_view unconfirmedName, int32_t sampleOffset) {
    // The cut drops the extension: P-S-A.VCV with the sample offset 4096 gives
    // P-S-A-0000004096.VTV.
    return std::string(unconfirmedName.substr(0, SuppliedStemLength)) + "-" +
           OffsetText(sampleOffset) + ".VTV";
}

std::string UnconfirmedNameOf(std::string_view transferName) {
    return std::string(transferName.substr(0, SuppliedStemLength)) + ".VCV";
}

std::string ConfirmedNameOf(std::string_view suppliedName) {
    return std::string(suppliedName.substr(0, PieceStemLength)) + ".VCF";
}

std::string_view FileNamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ParseCacheName(std::string_view name, CacheName& parsed) {
    // Clears what an earlier name left. The kind and the parts read so far stay set when a later
    // check fails, so the fields count only after true.
    parsed = CacheName{};
    if (name.size() <= ExtensionLength) return false;
    const std::string_view extension = name.substr(name.size() - ExtensionLength);
    const std::string_view stem = name.substr(0, name.size() - ExtensionLength);

    if (SameIgnoringCase(extension, ".VCF")) {
        parsed.kind = CacheKind::Confirmed;
        return stem.size() == PieceStemLength && ReadPieceStem(stem, parsed);
    }
    if (SameIgnoringCase(extension, ".VCV") || SameIgnoringCase(extension, ".GET")) {
        parsed.kind =
            SameIgnoringCase(extension, ".GET") ? CacheKind::Transfer : CacheKind::Unconfirmed;
        return stem.size() == SuppliedStemLength && ReadSuppliedStem(stem, parsed);
    }
    if (SameIgnoringCase(extension, ".VTV")) {
        parsed.kind = CacheKind::Verification;
        // The size, 38 + 1 + 10 = 49, is compared first so that the index after it lies inside the
        // stem.
        return stem.size() == SuppliedStemLength + 1 + OffsetLength &&
               stem[SuppliedStemLength] == '-' && ReadSuppliedStem(stem, parsed) &&
               ReadNumber(stem.substr(SuppliedStemLength + 1), parsed.offset);
    }
    if (SameIgnoringCase(extension, ".VTH")) {
        parsed.kind = CacheKind::Probe;
        // Two offsets of 10 and two dashes put the counter at 22. It has no fixed width, so the
        // stem must merely be longer than that.
        const size_t counterAt = 2 * OffsetLength + 2;
        return stem.size() > counterAt && stem[OffsetLength] == '-' && stem[counterAt - 1] == '-' &&
               ReadNumber(stem.substr(0, OffsetLength), parsed.start) &&
               ReadNumber(stem.substr(OffsetLength + 1, OffsetLength), parsed.offset) &&
               ReadNumber(stem.substr(counterAt), parsed.counter);
    }
    return false;
}
