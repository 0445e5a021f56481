// The menu texts that name the system's places: the trash command by system and version
// (macOS after 10.13 says Bin), and the file browser's name.

#include "GUI/Platform/platformtexts.h"

#include <QtTest>

namespace PlatformTexts = NRQ::Skovel::GUI::PlatformTexts;

// Checks the two menu texts as functions of system type and version: the trash command through a
// table of rows, the file browser's name through direct calls. The calls without arguments come
// last and answer for the system the suite runs on.
class TestPlatformTexts : public QObject
{
    Q_OBJECT

private slots:
    void moveToTrash_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("macOS 10.9") << "macos" << "10.9" << "Move to Trash";
        QTest::newRow("macOS 10.13") << "macos" << "10.13" << "Move to Trash";
        // The boundary lies inside 10.13: plain 10.13 still says Trash, while the patch release
        // 10.13.6 already says Bin.
        QTest::newRow("macOS 10.13.6") << "macos" << "10.13.6" << "Move to Bin";
        QTest::newRow("macOS 10.14") << "macos" << "10.14" << "Move to Bin";
        QTest::newRow("macOS 11") << "macos" << "11.2" << "Move to Bin";
        QTest::newRow("older Qt name") << "osx" << "10.15" << "Move to Bin";
        QTest::newRow("Debian") << "debian" << "12" << "Move to Trash";
        QTest::newRow("Ubuntu") << "ubuntu" << "24.04" << "Move to Trash";
    }

    void moveToTrash()
    {
        QFETCH(QString, type);
        QFETCH(QString, version);
        QFETCH(QString, text);
        QCOMPARE(PlatformTexts::moveToTrash(type, version), text);
    }

    void showInFileBrowser()
    {
        QCOMPARE(PlatformTexts::showInFileBrowser("macos"), QStringLiteral("Show in Finder"));
        QCOMPARE(PlatformTexts::showInFileBrowser("debian"), QStringLiteral("Show in Folder"));
        // This system.
        QCOMPARE(PlatformTexts::showInFileBrowser(), QStringLiteral("Show in Folder"));
        // Both calls without arguments expect the wording used off macOS, so this case holds only
        // where the suite runs on another system.
        QCOMPARE(PlatformTexts::moveToTrash(), QStringLiteral("Move to Trash"));
    }
};

QTEST_GUILESS_MAIN(TestPlatformTexts)

#include "tst_platformtexts.moc"
