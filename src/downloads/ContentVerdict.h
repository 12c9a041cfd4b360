#pragma once
// What follows when an assembled file does not match the SHA-1 that its download carries.
// Sampling pieces against each other cannot tell a lying first source from an honest one;
// the hash can: the sources that vouched for the wrong content lose their trust, the
// sources that announced the right hash get another chance, and the pieces that went into
// the wrong file are fetched again.
#include <string>

class TDownload;

// The download's hash in upper-case Base32, or empty when it carries none that names a
// SHA-1 (nothing to check against).
std::string CheckableHash(const TDownload& download);

struct ContentVerdict {
    int suspects = 0;  // sources now bad
    int restored = 0;  // bad sources that announced the right hash, untested again
    int discarded = 0; // pieces deleted
};

// Judges the sources and discards pieces; the caller rebuilds the ranges from the pieces
// that are left. The suspects are the trusted sources that announced another hash or none,
// or every trusted source when each of them announced the right one. Confirmed pieces do
// not name their supplier and all went into the wrong file: they go. Unconfirmed pieces of
// sources that are not suspects stay and wait for their sample like any other.
ContentVerdict JudgeContentMismatch(TDownload& download);
