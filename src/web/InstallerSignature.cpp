/*
 * Checks a file against a detached signature, using public keys listed one a line in a text file.
 * ReadPublicKeys collects the keys, and VerifyDetachedSignature tries them on the whole file held
 * in memory. A key list that cannot be opened comes back empty, and an empty list is refused. On
 * each refusal the reason is left in why.
 */
#include "web/InstallerSignature.h"

#include <QByteArray>
#include <QFile>
#include <sodium.h>

namespace {
// An installer larger than this is no installer of ours.
constexpr qint64 MaxSignedFile = 512LL * 1024 * 1024;
} // namespace

std::vector<PublicKey> ReadPublicKeys(const std::string& path) {
    std::vector<PublicKey> keys;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return keys;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const auto decoded =
            QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
        // A line that is not valid Base64 for exactly 32 bytes is passed over, and the other lines
        // still count.
        if (!decoded || decoded.decoded.size() != 32) continue;
        PublicKey key;
        std::copy(decoded.decoded.begin(), decoded.decoded.end(), key.begin());
        keys.push_back(key);
    }
    return keys;
}

bool VerifyDetachedSignature(const std::string& file, const std::string& signature,
                             const std::vector<PublicKey>& keys, std::string& why) {
    // The library returns 1 when it was already initialised, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        why = "the signature library cannot start";
        return false;
    }
    if (keys.empty()) {
        why = "no signing keys are installed";
        return false;
    }
    QFile sig(QString::fromStdString(signature));
    if (!sig.open(QIODevice::ReadOnly) || sig.size() != crypto_sign_BYTES) {
        why = "no signature";
        return false;
    }
    const QByteArray signatureBytes = sig.readAll();
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly) || in.size() > MaxSignedFile) {
        why = "cannot read " + file;
        return false;
    }
    const QByteArray bytes = in.readAll();
    // One matching key is enough, whatever its place in the list.
    for (const PublicKey& key : keys)
        if (crypto_sign_verify_detached(
                reinterpret_cast<const unsigned char*>(signatureBytes.constData()),
                reinterpret_cast<const unsigned char*>(bytes.constData()),
                static_cast<unsigned long long>(bytes.size()), key.data()) == 0)
            return true;
    why = "the signature does not match";
    return false;
}
