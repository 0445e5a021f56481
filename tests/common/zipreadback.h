/*
 * Runs the dump script on an archive, waits for it to end and turns the JSON it prints into plain
 * structs for the tests to compare. Check ok before the entries: it is set last, once the whole
 * dump is read, and a failed run returns an empty list.
 */
#pragma once

// Reads a zip archive back through Python's zipfile (tests/common/zipdump.py), so the
// archives the application writes are checked by a reader it does not share code with.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace NrqTest {

struct ZipEntry
{
    QString name;
    int flags = 0;
    int system = 0;
    quint32 external = 0;
    QList<int> time; // year, month, day, hour, minute, second
    int method = 0;
    QByteArray data;
};

struct ZipReadBack
{
    bool ok = false;
    QString error;
    QList<ZipEntry> entries;

    QStringList names() const
    {
        QStringList list;
        for (const ZipEntry& e : entries)
            list << e.name;
        return list;
    }

    ZipEntry entry(const QString& name) const
    {
        // The first entry wins when a name occurs twice. An absent name gives a default entry,
        // told from an empty file by its empty name.
        for (const ZipEntry& e : entries)
            if (e.name == name)
                return e;
        return ZipEntry();
    }
};

inline ZipReadBack readZip(const QString& archivePath)
{
    ZipReadBack result;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromLocal8Bit(qgetenv("NRQ_TEST_SOURCE_DIR")) + QStringLiteral("/common/zipdump.py"),
                  archivePath});
    // Also false when Python can't be started or runs past 60 seconds; error may then be empty.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        result.error = QString::fromLocal8Bit(python.readAllStandardError());
        return result;
    }
    const QJsonObject dump = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // A missing key is undefined, not null, so output that is no JSON object fails here too.
    if (!dump.value(QStringLiteral("bad")).isNull()) {
        result.error = QStringLiteral("corrupt entry: ") + dump.value(QStringLiteral("bad")).toString();
        return result;
    }
    for (const QJsonValue& value : dump.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = value.toObject();
        ZipEntry e;
        e.name = o.value(QStringLiteral("name")).toString();
        e.flags = o.value(QStringLiteral("flags")).toInt();
        e.system = o.value(QStringLiteral("system")).toInt();
        // Read as a double because toInt() gives 0 beyond the int range: mode 0100644 in the upper
        // 16 bits is already 2175008768.
        e.external = static_cast<quint32>(o.value(QStringLiteral("external")).toDouble());
        for (const QJsonValue& part : o.value(QStringLiteral("time")).toArray())
            e.time << part.toInt();
        e.method = o.value(QStringLiteral("method")).toInt();
        e.data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
        result.entries << e;
    }
    result.ok = true;
    return result;
}

} // namespace NrqTest
