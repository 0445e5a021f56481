/*
 * Holds what container readers and writers share: opening, turning exceptions into error strings,
 * and checked reads. open() opens the stream class beneath first and then calls the subclass's
 * init(), whose steps run inside runInit(). Writers deliver through readOutput(); readers use
 * readContent(), which also keeps a running total against the size from the header. A failed
 * content read sets m_failed, after which readContent() refuses further reads.
 */
#include "FileContainer/base.h"

#include "Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"

#include <QCoreApplication>

namespace NRQ {
namespace Stream {
namespace FileContainer {

Base::Base(QSharedPointer<QIODevice> source, const QByteArray& password, QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_password(password)
{
}

Base::~Base() = default;

bool Base::isSequential() const
{
    return true;
}

bool Base::open(OpenMode mode)
{
    if (!IStreamRead::open(mode))
        return false;
    if (init())
        return true;
    // The base open() has already succeeded, so the mode is taken back; otherwise the device would
    // look open without working stages.
    setOpenMode(QIODevice::NotOpen);
    return false;
}

qint64 Base::size() const
{
    return 0;
}

bool Base::reset()
{
    return true;
}

const QByteArray& Base::password() const
{
    return m_password;
}

bool Base::runInit(const std::function<bool()>& steps, const QString& fallback)
{
    // open() reports failure through its return value, so an exception from the steps is turned
    // into false here.
    try {
        return steps();
    } catch (const NRQ::Exception::Base& error) {
        // Only these two types pass their own message on; other errors get the fallback text.
        const bool known = dynamic_cast<const NRQ::Exception::InvalidData*>(&error)
            || dynamic_cast<const Exception::ErrorOperation*>(&error);
        return refuseInit(known ? error.message() : fallback);
    } catch (...) {
        return refuseInit(fallback);
    }
}

bool Base::refuseInit(const QString& error)
{
    NrqDebug("NRS").error() << error;
    setErrorString(error);
    return false;
}

bool Base::refusedForNewData(Core::Encryption::Algorithm algorithm)
{
    return algorithm == Core::Encryption::Des || algorithm == Core::Encryption::Des112;
}

void Base::placeAtData(QIODevice& source, qint64 expected)
{
    // A sequential source has no meaningful position: the header read left it
    // at the data, as each record is read whole.
    if (source.isSequential())
        return;
    NrqDebug("NRS").debug() << "Stream position after header read:" << source.pos() << "/" << expected;
    if (source.pos() == expected)
        return;
    // The offset counts from position 0 of the source, so the container has to start there.
    if (!source.seek(expected))
        throw NRQ::Exception::InvalidData(
            QCoreApplication::translate("NRQ::Stream::FileContainer", "Container data position cannot be reached"));
    NrqDebug("NRS").debug() << "Set/correct stream position:" << source.pos();
}

qint64 Base::readOutput(QIODevice& output, char* data, qint64 maxSize)
{
    try {
        const qint64 got = output.read(data, maxSize);
        if (got < 0)
            setErrorString(output.errorString());
        return got;
    } catch (const NRQ::Exception::Base& error) {
        // The message is kept before the exception goes on, so errorString() agrees with what the
        // caller catches.
        setErrorString(error.message());
        throw;
    }
}

qint64 Base::failRead(const QString& error)
{
    // Only the first failure is logged, while the error string follows the latest one.
    if (!m_failed)
        NrqDebug("NRS").error() << "Container read error:" << error;
    m_failed = true;
    setErrorString(error);
    return -1;
}

bool Base::readFailed() const
{
    return m_failed;
}

qint64 Base::readContent(QIODevice& top, char* data, qint64 maxSize, quint64 expectedSize,
                         const std::function<QString()>& integrityError)
{
    if (m_failed)
        return -1;
    qint64 got = 0;
    try {
        got = top.read(data, maxSize);
    } catch (const NRQ::Exception::Base& error) {
        // Marks the stream as failed before rethrowing, so a later read returns -1 instead of
        // resuming on a broken stage.
        failRead(error.message());
        throw;
    }
    if (got < 0)
        return failRead(top.errorString());
    // Runs before the size test, so damage is reported as a MAC mismatch and not as the wrong size
    // it may also cause.
    if (integrityError) {
        const QString damage = integrityError();
        if (!damage.isEmpty())
            return failRead(damage);
    }
    // With an expected size of 100, reads of 60 and 40 pass. Reads of 60 and 30 with the top stage
    // at its end fail at 90, and 60 and 50 fail at 110 whether or not more follows.
    m_delivered += static_cast<quint64>(got);
    // The header's content size is the only end mark a plain or version-1
    // container has: a cut or padded body must not pass for the content.
    if (m_delivered > expectedSize || (top.atEnd() && m_delivered != expectedSize))
        return failRead(QCoreApplication::translate("NRQ::Stream::FileContainer",
                                                    "Container content size %1 differs from its header (%2)")
                            .arg(m_delivered)
                            .arg(expectedSize));
    return got;
}

} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
