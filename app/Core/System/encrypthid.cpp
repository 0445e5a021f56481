/*
 * Turns an identifier into Base64 cipher text by pulling it through an encryptor. The bytes sit in
 * a memory buffer that is the encryptor's source, and a loop drains the result in pieces. A
 * missing encryptor, a failed init, a negative read or a standard exception each give an empty
 * array.
 */
#include "Core/System/encrypthid.h"

#include "Core/Settings/settingsmanager.h"
#include "Encryption/encryptorbase.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QSharedPointer>

#include <exception>
#include <memory>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace System {

QByteArray encryptHid(const QByteArray& identifier)
{
    using NRQ::Core::Encryption::EncryptorBase;
    std::unique_ptr<EncryptorBase> encryptor(
        EncryptorBase::create(NRQ::Core::Encryption::Des, true, NRQ::Core::Encryption::Cbc));
    if (!encryptor) {
        NrqDebug("SKV").error() << "Error on init encryptor for: System::encryptHid";
        return QByteArray();
    }
    Settings::SettingsManager& settings = Settings::SettingsManager::instance();
    // IV and key have to be in place before init(), and the source is attached after it.
    encryptor->setIv(settings.identifierIv());
    encryptor->setKey(settings.identifierKey());
    try {
        if (!encryptor->init()) {
            NrqDebug("SKV").error() << "Error on init encryptor for: System::encryptHid";
            return QByteArray();
        }
        QSharedPointer<QBuffer> source(new QBuffer);
        source->setData(identifier);
        source->open(QIODevice::ReadOnly);
        encryptor->setSource(source);
        QByteArray output;
        char piece[256];
        while (!encryptor->atEnd()) {
            const qint64 got = encryptor->readData(piece, sizeof piece);
            // A failed read drops the pieces gathered so far, so a caller gets the whole text or
            // nothing.
            if (got < 0)
                return QByteArray();
            output.append(piece, static_cast<int>(got));
        }
        return output.toBase64();
    } catch (const std::exception& e) {
        NrqDebug("SKV").error() << "Error on init encryptor for: System::encryptHid" << e.what();
    }
    return QByteArray();
}

} // namespace System
} // namespace Core
} // namespace Skovel
} // namespace NRQ
