#pragma once

#include "Encryption/encryptorbase.h"

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Core {
namespace Encryption {

/// Password-based key derivation (PBKDF2-HMAC-SHA1, PBKDF1-SHA1), random keys
/// and salts, and the short names under which algorithms are stored.
class Key
{
public:
    static constexpr int ITERATION_SIMPLE = 1000;
    static constexpr int ITERATION_ADVANCED = 50000;

    Key() = delete;

    /// PBKDF2-HMAC-SHA1 key of the algorithm's length; an empty salt means
    /// 8 zero bytes, fewer than 1 iteration means 1. Empty for no cipher.
    static QByteArray generate(Algorithm algorithm, const QByteArray& password,
                               const QByteArray& salt, int iterations);
    static QByteArray generateAdvanced(Algorithm algorithm, const QByteArray& password,
                                       const QByteArray& salt, int iterations);
    static QByteArray generateSimple(Algorithm algorithm, const QByteArray& password);
    /// 16 bytes from PBKDF1-SHA1 of the text, no salt, 100 iterations.
    static QByteArray generateLocal(const QByteArray& text);

    static QString name(Algorithm algorithm);
    static Algorithm algorithmFromName(const QString& name, int keyLength);
    static quint16 length(Algorithm algorithm);
    static quint16 ivLength(Algorithm algorithm);

    /// Bytes from the operating system's non-blocking random generator.
    static QByteArray random(quint16 size);
    static QByteArray randomKey(Algorithm algorithm);
    static QByteArray randomSalt();
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
