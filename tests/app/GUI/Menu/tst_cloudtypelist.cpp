// The provider list: six entries, each with its logo, whose choice emits the provider
// type its text names; a text that names no type gives 0.

#include "GUI/Menu/cloudtypelist.h"

#include "skoveltest.h"

#include <QAction>
#include <QtTest>

using NRQ::Skovel::GUI::Menu::CloudTypeList;

// Follows a provider choice from the menu entry's text to the type number that selectedCloudType
// emits. The entries are triggered in code, with a lambda collecting what is emitted, while the
// mapping from text to type is also tested alone through the static typeOfText. The first test
// uses the shared instance, and the one that adds an entry builds its own list.
class TestCloudTypeList : public QObject
{
    Q_OBJECT

private slots:
    void entries()
    {
        CloudTypeList& list = *CloudTypeList::instance();
        QList<int> chosen;
        connect(&list, &CloudTypeList::selectedCloudType, this, [&chosen](NRQ::Cloud::Type type) { chosen << type; });
        QStringList texts;
        for (QAction* action : list.actions()) {
            texts << action->text();
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
            action->trigger();
        }
        QCOMPARE(texts, (QStringList{"Azure Blob", "Pellox", "S3 Compatible", "Minio", "BackBlaze B2", "Amazon S3"}));
        // Runs parallel to the texts above, since each action is triggered as its text is noted:
        // Azure Blob gives 3, Pellox 29, and so on.
        QCOMPARE(chosen, (QList<int>{3, 29, 11, 21, 31, 2}));
        // The shared list outlives this function, and the lambda refers to the local chosen, so a
        // connection left behind would write to a dead variable at the next trigger.
        disconnect(&list, nullptr, this, nullptr);
    }

    void textsToTypes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::newRow("Azure Blob") << "Azure Blob" << 3;
        QTest::newRow("S3 Compatible") << "S3 Compatible" << 11;
        QTest::newRow("BackBlaze B2") << "BackBlaze B2" << 31;
        QTest::newRow("Amazon S3") << "Amazon S3" << 2;
        QTest::newRow("Pellox") << "Pellox" << 29;
        QTest::newRow("Minio") << "Minio" << 21;
        // Not a menu entry: a text that is itself the name of a type is accepted as well.
        QTest::newRow("a type name as it is") << "GoogleStorage" << 7;
        QTest::newRow("nothing") << "Nothing here" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void textsToTypes()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QCOMPARE(int(CloudTypeList::typeOfText(text)), type);
    }

    void unknownEntryEmitsZero()
    {
        // A list of its own, so the extra entry does not show up in the shared instance.
        CloudTypeList list(nullptr);
        QAction* odd = list.addAction(QStringLiteral("Nothing here"));
        connect(odd, SIGNAL(triggered(bool)), &list, SLOT(onSelectedCloudType()));
        QList<int> chosen;
        connect(&list, &CloudTypeList::selectedCloudType, this, [&chosen](NRQ::Cloud::Type type) { chosen << type; });
        odd->trigger();
        QCOMPARE(chosen, QList<int>{0});
        // The six built-in entries plus the one added here.
        QCOMPARE(list.actions().size(), 7);
    }
};

SKOVEL_TEST_MAIN(TestCloudTypeList)

#include "tst_cloudtypelist.moc"
