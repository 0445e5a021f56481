#pragma once

#include "Encryption/encryptorbase.h"
#include "Stream/istreamread.h"

#include <QByteArray>

#include <functional>

namespace NRQ {
namespace Stream {
namespace FileContainer {

/// Common base of the container writers (Package) and readers (Unpackage):
/// opening runs init(), which does all the header work.
class Base : public IStreamRead
{
    Q_OBJECT

public:
    Base(QSharedPointer<QIODevice> source, const QByteArray& password, QObject* parent = nullptr);
    ~Base() override;

    bool isSequential() const override;
    /// Opens the source and runs init(); false (and closed) when init fails,
    /// with the cause in errorString().
    bool open(OpenMode mode) override;
    qint64 size() const override;
    /// A container is read once: nothing to rewind.
    bool reset() override;

    virtual QByteArray iv() const = 0;
    virtual bool useCompression() const = 0;
    virtual bool useEncryption() const = 0;
    virtual bool init() = 0;

protected:
    const QByteArray& password() const;

    /// Runs init's steps: an exception sets the error string (its message for
    /// InvalidData and ErrorOperation, else fallback) and gives false.
    bool runInit(const std::function<bool()>& steps, const QString& fallback);
    /// Sets the error string, logs it and gives false.
    bool refuseInit(const QString& error);
    /// Ciphers too weak for new data; readers still read them.
    static bool refusedForNewData(Core::Encryption::Algorithm algorithm);
    /// Puts a random-access source at the first data byte behind the header
    /// (logging where the header read left it); throws InvalidData if it cannot.
    static void placeAtData(QIODevice& source, qint64 expected);

    /// A writer's read of its output; failures set the error string.
    qint64 readOutput(QIODevice& output, char* data, qint64 maxSize);

    /// A reader's read of the plain content from top, the last stage of its
    /// chain. integrityError is asked after each read and returns why the data
    /// is damaged, or nothing. The content must end at expectedSize bytes.
    /// Every failure fails this and all later reads (-1, errorString()).
    qint64 readContent(QIODevice& top, char* data, qint64 maxSize, quint64 expectedSize,
                       const std::function<QString()>& integrityError = {});
    bool readFailed() const;

private:
    qint64 failRead(const QString& error);

    QByteArray m_password;
    quint64 m_delivered = 0;
    bool m_failed = false;
};

} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
