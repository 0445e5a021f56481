// The desktop's own pictures: every kind gives a 16 x 16 icon, never an empty one, and an
// icon handed out stays as it was when the provider makes another.

#include "GUI/iconprovider.h"

#include "skoveltest.h"

#include <QtTest>

using NRQ::Skovel::GUI::IconProvider;

// A QIcon can be non-null and still draw nothing, so the cases judge icons by their 16 x 16
// rendering, turned into a QImage. One case takes its kinds from a data table, one run per row,
// each with a new provider. The other keeps one provider and compares two renderings of its first
// icon, taken before and after a second request.
class TestIconProvider : public QObject
{
    Q_OBJECT

private slots:
    void everyKind_data()
    {
        // The enumerators travel as int, which needs no metatype registration; QFETCH must name
        // the same type.
        QTest::addColumn<int>("kind");
        QTest::newRow("stop freestanding") << int(IconProvider::StopProgressFreestandingTemplate);
        QTest::newRow("file server") << int(IconProvider::FileServer);
        QTest::newRow("add") << int(IconProvider::AddTemplate);
        QTest::newRow("stop") << int(IconProvider::StopProgressTemplate);
        QTest::newRow("refresh") << int(IconProvider::RefreshTemplate);
    }

    void everyKind()
    {
        QFETCH(int, kind);
        IconProvider provider;
        const QIcon icon = provider.icon(kind);
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(16, 16).toImage();
        QCOMPARE(image.size(), QSize(16, 16));
        bool painted = false;
        // The scan ends at the first pixel with alpha above 0; a fully transparent picture leaves
        // painted false.
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x)
                painted = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(painted, "the icon paints nothing");
    }

    void aSecondCallLeavesTheFirstIcon()
    {
        IconProvider provider;
        const QIcon add = provider.icon(IconProvider::AddTemplate);
        const QImage before = add.pixmap(16, 16).toImage();
        const QIcon refresh = provider.icon(IconProvider::RefreshTemplate);
        QVERIFY(!refresh.isNull());
        QCOMPARE(add.pixmap(16, 16).toImage(), before);
    }
};

SKOVEL_TEST_MAIN(TestIconProvider)

#include "tst_iconprovider.moc"
