#pragma once
// Helpers of the libnrqStreams tests: in-memory sources, a source that
// misbehaves on purpose, reading a stream to its end without spinning, and
// the independent Python implementation of the stored formats
// (tests/nrqStreams/streams_reference.py on Debian's python3-cryptography,
// python3-lz4 and zlib).

#include "peers.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QIODevice>
#include <QProcess>
#include <QRandomGenerator>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace NrqStreamTest {

inline QSharedPointer<QBuffer> bufferOver(const QByteArray& data, bool open = true)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    if (open)
        buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// Reproducible bytes that do not compress.
inline QByteArray randomData(int size, quint32 seed = 7)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.generate() & 0xFF);
    return data;
}

// Text-like bytes that compress well but not trivially.
inline QByteArray compressibleData(int size, quint32 seed = 11)
{
    static const char* const words[] = {"stream ", "block ", "cipher ", "container ", "header ",
                                        "quill ", "marsh ", "data\n", "0123 ", "LZ4 "};
    QRandomGenerator generator(seed);
    QByteArray data;
    data.reserve(size + 16);
    while (data.size() < size)
        data.append(words[generator.bounded(10)]);
    data.resize(size);
    return data;
}

struct ReadResult
{
    QByteArray data;
    bool failed = false;   // a read returned -1 or threw
    QString error;         // the stream's error text or the exception's message
    int calls = 0;
};

// Reads with requests of chunk bytes until atEnd(); a read of -1, an
// exception or a stream that stops making progress ends it as failed.
inline ReadResult readToEnd(QIODevice& device, qint64 chunk)
{
    ReadResult result;
    QByteArray buffer(static_cast<int>(chunk), '\0');
    int idle = 0;
    try {
        while (!device.atEnd()) {
            ++result.calls;
            const qint64 got = device.read(buffer.data(), chunk);
            if (got < 0) {
                result.failed = true;
                result.error = device.errorString();
                return result;
            }
            if (got > chunk) {
                result.failed = true;
                result.error = QStringLiteral("read returned more than asked");
                return result;
            }
            result.data.append(buffer.constData(), static_cast<int>(got));
            if (got == 0 && ++idle > 64) {
                result.failed = true;
                result.error = QStringLiteral("stream makes no progress");
                return result;
            }
            if (got > 0)
                idle = 0;
        }
    } catch (const std::exception& error) {
        result.failed = true;
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

// A source that hands out its data in pieces of at most `step` bytes, can
// report no data for a while (`zeroReads` reads returning 0 before each
// piece), can fail after `failAfter` bytes, and can claim to be sequential.
class ScriptedSource : public QIODevice
{
public:
    explicit ScriptedSource(const QByteArray& data, qint64 step = 1 << 30, bool sequential = false)
        : m_data(data)
        , m_step(step)
        , m_sequential(sequential)
    {
    }

    qint64 failAfter = -1;      // a read at or past this offset returns -1
    int zeroReads = 0;          // reads returning 0 before each piece
    bool stallForever = false;  // returns 0 without reaching its end at the end of data
    QList<qint64> requests;     // the sizes it was asked for

    bool isSequential() const override { return m_sequential; }
    qint64 size() const override { return m_sequential ? 0 : m_data.size(); }
    bool atEnd() const override { return !stallForever && m_position >= m_data.size(); }
    qint64 pos() const override { return m_sequential ? 0 : m_position; }
    bool seek(qint64 pos) override
    {
        if (m_sequential || pos < 0 || pos > m_data.size())
            return false;
        QIODevice::seek(pos);
        m_position = pos;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        requests.append(maxlen);
        if (failAfter >= 0 && m_position >= failAfter) {
            setErrorString(QStringLiteral("scripted read failure"));
            return -1;
        }
        if (m_pendingZeros > 0) {
            --m_pendingZeros;
            return 0;
        }
        qint64 n = std::min({maxlen, m_step, static_cast<qint64>(m_data.size()) - m_position});
        if (failAfter >= 0)
            n = std::min(n, failAfter - m_position);
        std::memcpy(data, m_data.constData() + m_position, static_cast<size_t>(n));
        m_position += n;
        m_pendingZeros = zeroReads;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_step;
    bool m_sequential;
    qint64 m_position = 0;
    int m_pendingZeros = 0;
};

inline QSharedPointer<ScriptedSource> scripted(const QByteArray& data, qint64 step = 1 << 30, bool sequential = false)
{
    auto source = QSharedPointer<ScriptedSource>::create(data, step, sequential);
    source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return source;
}

// Runs a command of the Python reference over input. Fails the calling test
// (through QVERIFY in the caller) when the interpreter or its modules are missing.
class Reference
{
public:
    Reference()
    {
        // Looked up once per test program: trying each interpreter takes a while.
        static const QString python =
            NrqTestPeers::pythonWith(QStringLiteral("lz4.block, cryptography.hazmat.primitives.ciphers"));
        m_python = python;
        m_script = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/nrqStreams/streams_reference.py");
    }

    QString problem() const
    {
        if (m_python.isEmpty())
            return QStringLiteral("no Python 3 with lz4.block and cryptography: install python3-lz4 and "
                                  "python3-cryptography (scripts/install-deps)");
        if (!QFileInfo::exists(m_script))
            return QStringLiteral("reference script missing: ") + m_script;
        return QString();
    }

    // True when the command succeeded; output gets what it wrote, error its stderr.
    bool run(const QString& command, const QByteArray& input, const QStringList& options, QByteArray* output,
             QString* error = nullptr) const
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            return false;
        file.close();
        QProcess process;
        process.start(m_python, QStringList{m_script, command, in, out} + options);
        const bool finished = process.waitForFinished(120000);
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return false;
        QFile result(out);
        if (!result.open(QIODevice::ReadOnly))
            return false;
        *output = result.readAll();
        return true;
    }

private:
    QString m_python;
    QString m_script;
};

inline QString hex(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(bytes.toHex());
}

} // namespace NrqStreamTest

#define NRQ_REQUIRE_REFERENCE(var)                                                                 \
    NrqStreamTest::Reference var;                                                                  \
    do {                                                                                           \
        if (!var.problem().isEmpty())                                                              \
            QFAIL(qPrintable(var.problem()));                                                      \
    } while (false)
