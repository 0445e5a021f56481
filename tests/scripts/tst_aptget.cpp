// test-labels: slow
// The install scripts' apt-get (scripts/apt-get.sh): a package whose configuration file is
// already on disk, foreign or changed since the installed version, installs with stdin
// closed and keeps that file. Runs as root: it builds a small package of its own with
// dpkg-deb, installs it through the scripts' own apt_get and purges it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

struct Run
{
    int code = -1;
    QString output;

    /// The last lines of the output, where apt and dpkg say what failed (progress overwritten
    /// with a carriage return dropped: QtTest cuts long messages).
    QByteArray tail() const
    {
        QStringList lines;
        for (QString line : output.split(QLatin1Char('\n'))) {
            while (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            line = line.section(QLatin1Char('\r'), -1);
            if (!line.isEmpty())
                lines << line;
        }
        return lines.mid(qMax(0, lines.size() - 12)).join(QLatin1Char('\n')).toUtf8();
    }
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // apt waits up to 600 s for the lock of another install.
    if (!process.waitForFinished(900000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, QString::fromUtf8(process.readAll()))};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

/// apt-get with exactly the options of the install scripts: their own apt_get.
Run aptGet(const QStringList& arguments)
{
    const QString functions = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/../scripts/apt-get.sh");
    return run(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"), QStringLiteral(". \"$1\" && shift && apt_get \"$@\""),
                           QStringLiteral("apt-get"), functions}
                   + arguments);
}

/// A package of one configuration file in a folder of its own below /etc; purged at the end.
class ProbePackage
{
public:
    ProbePackage()
        : name(QStringLiteral("nrq-conffile-probe-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
        , conffile(QStringLiteral("/etc/%1/probe.conf").arg(name))
    {
    }

    ~ProbePackage()
    {
        const Run purged = aptGet({QStringLiteral("purge"), QStringLiteral("-y"), QStringLiteral("-q"), name});
        if (purged.code != 0)
            qWarning("could not purge %s: %s", qPrintable(name), qPrintable(purged.output));
        QDir(QFileInfo(conffile).path()).removeRecursively();
    }

    static QByteArray content(int version) { return "setting = " + QByteArray::number(version) + '\n'; }

    /// The .deb of that version, whose configuration file holds content(version).
    QString build(int version, QString* error) const
    {
        const QString root = m_work.filePath(QStringLiteral("v%1").arg(version));
        const QString file = root + conffile;
        const QString deb = root + QStringLiteral(".deb");
        if (!QDir().mkpath(root + QStringLiteral("/DEBIAN")) || !QDir().mkpath(QFileInfo(file).path())
            || !write(root + QStringLiteral("/DEBIAN/control"),
                      "Package: " + name.toUtf8() + "\nVersion: " + QByteArray::number(version)
                          + "\nArchitecture: all\nMaintainer: Pellox Skovel tests <tests@localhost>\n"
                            "Description: a configuration file for the install test\n")
            || !write(root + QStringLiteral("/DEBIAN/conffiles"), conffile.toUtf8() + '\n')
            || !write(file, content(version))) {
            *error = QStringLiteral("cannot write the package tree under ") + root;
            return QString();
        }
        // The tree's folders become /etc's and the package's own; dpkg-deb wants them 0755.
        for (QString dir = QFileInfo(file).path(); dir.startsWith(root); dir = QFileInfo(dir).path())
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
        const Run built = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, deb});
        if (built.code != 0) {
            *error = QStringLiteral("dpkg-deb failed: ") + built.output;
            return QString();
        }
        return deb;
    }

    /// "Status Version" as dpkg records it.
    QString state() const
    {
        return run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status} ${Version}"), name})
            .output.trimmed();
    }

    QByteArray onDisk(const QString& suffix = QString()) const
    {
        QFile file(conffile + suffix);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    bool place(const QByteArray& data) const { return QDir().mkpath(QFileInfo(conffile).path()) && write(conffile, data); }

    const QString name;
    const QString conffile;

private:
    static bool write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    QTemporaryDir m_work;
};

Run install(const QString& deb)
{
    return aptGet({QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                   QStringLiteral("--no-install-recommends"), deb});
}

} // namespace

class TestAptGet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void existingConfigurationIsKept_data();
    void existingConfigurationIsKept();
};

void TestAptGet::initTestCase()
{
    if (geteuid() != 0)
        QFAIL("this test installs a package of its own and needs root, as scripts/test does");
    const QString functions = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/../scripts/apt-get.sh");
    QVERIFY2(QFileInfo(functions).isFile(), qPrintable(functions + QStringLiteral(" is missing: run this test through ctest")));
}

void TestAptGet::existingConfigurationIsKept_data()
{
    QTest::addColumn<bool>("upgrade");         // version 1 installed first, then version 2
    QTest::addColumn<QByteArray>("existing");  // written to the file before the last install; empty: none

    QTest::newRow("no file there") << false << QByteArray();
    QTest::newRow("a file there before the package") << false << QByteArray("setting = the machine's own\n");
    QTest::newRow("the file changed since the installed version") << true << QByteArray("setting = changed\n");
}

void TestAptGet::existingConfigurationIsKept()
{
    QFETCH(bool, upgrade);
    QFETCH(QByteArray, existing);
    ProbePackage package;
    QString error;
    const int version = upgrade ? 2 : 1;
    if (upgrade) {
        const QString first = package.build(1, &error);
        QVERIFY2(!first.isEmpty(), qPrintable(error));
        const Run installed = install(first);
        QVERIFY2(installed.code == 0, installed.tail().constData());
        QCOMPARE(package.onDisk(), ProbePackage::content(1));
    }
    if (!existing.isEmpty())
        QVERIFY(package.place(existing));
    const QString deb = package.build(version, &error);
    QVERIFY2(!deb.isEmpty(), qPrintable(error));

    const Run installed = install(deb);
    QVERIFY2(installed.code == 0, installed.tail().constData());
    QCOMPARE(package.state(), QStringLiteral("install ok installed %1").arg(version));
    QCOMPARE(package.onDisk(), existing.isEmpty() ? ProbePackage::content(version) : existing);
    // The package's own version is not lost either.
    if (!existing.isEmpty())
        QCOMPARE(package.onDisk(QStringLiteral(".dpkg-dist")), ProbePackage::content(version));
}

QTEST_GUILESS_MAIN(TestAptGet)
#include "tst_aptget.moc"
