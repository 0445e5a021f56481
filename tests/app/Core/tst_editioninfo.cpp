// The edition's names and the two texts made once.

#include "Core/editioninfo.h"

#include "skoveltest.h"

#include <QDate>
#include <QtTest>

using NRQ::Skovel::Core::EditionInfo;

class TestEditionInfo : public QObject
{
    Q_OBJECT

private slots:
    void names()
    {
        const EditionInfo edition;
        QCOMPARE(edition.companyName(), QStringLiteral("Pellox"));
        QCOMPARE(edition.applicationId(), QStringLiteral("PelloxSkovel"));
        QCOMPARE(edition.displayName(), QStringLiteral("Pellox Skovel"));
        QCOMPARE(edition.productName(), QStringLiteral("Vantix Skovel"));
        QCOMPARE(edition.logsFolderName(), QStringLiteral("Logs"));
        QCOMPARE(edition.certsFolderName(), QStringLiteral("Certs"));
        QCOMPARE(edition.temporaryFilesFolderName(), QStringLiteral("TemporaryFiles"));
        QCOMPARE(edition.cacheFolderName(), QStringLiteral("Cache"));
    }

    void textsAreMadeOnce()
    {
        // Compares addresses, not contents: two equal strings built separately would fail here.
        QCOMPARE(&NRQ::Skovel::Core::applicationVersion(), &NRQ::Skovel::Core::applicationVersion());
        QCOMPARE(NRQ::Skovel::Core::applicationVersion(), QStringLiteral("1.2.0.280"));
        // Bound by reference, since a copy would have its own address and break the last
        // comparison.
        const QString& copyright = NRQ::Skovel::Core::copyrightText();
        QVERIFY(copyright.contains(QString::number(QDate::currentDate().year())));
        // A leftover %1 would mean that QString::arg never filled the placeholder.
        QVERIFY(!copyright.contains(QStringLiteral("%1")));
        QCOMPARE(&NRQ::Skovel::Core::copyrightText(), &copyright);
    }
};

SKOVEL_TEST_MAIN(TestEditionInfo)

#include "tst_editioninfo.moc"
