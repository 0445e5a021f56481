// The success box: title, message, the Ok picture, and its Ok button and Escape, which reject.

#include "GUI/Info/successifo.h"

#include "skoveltest.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using NRQ::Skovel::GUI::Info::SuccessIfo;

// Checks the success box's fixed parts and the two ways of dismissing it. The layout test inspects
// the widgets without showing the box. The dismissal test runs once for the button and once for
// Escape, with a handler set up before exec blocks and acting only when the box is active.
class TestSuccessIfo : public QObject
{
    Q_OBJECT

private slots:
    void layout()
    {
        SuccessIfo box(QStringLiteral("Connection succeeded"), nullptr);
        QCOMPARE(box.windowTitle(), QStringLiteral("Vantix Skovel"));
        QCOMPARE(box.windowFlags() & Qt::Sheet, Qt::Sheet);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
                 QStringLiteral("Connection succeeded"));
        const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
        // With exactly one button, the lookup by type in the dismissal test cannot hit a wrong
        // one.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Ok"));
        bool picture = false;
        for (QLabel* label : box.findChildren<QLabel*>()) {
            // A label that shows only text returns a null pixmap and is skipped; any label that
            // does carry a picture must have it at 32 by 32.
            const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
            if (!pixmap.isNull()) {
                QCOMPARE(pixmap.size(), QSize(32, 32));
                picture = true;
            }
        }
        QVERIFY(picture);
    }

    void okAndEscapeReject_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Ok") << false;
        QTest::newRow("Escape") << true;
    }

    void okAndEscapeReject()
    {
        QFETCH(bool, escape);
        SuccessIfo box(QStringLiteral("Connection succeeded"), nullptr);
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            if (escape)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                QTest::mouseClick(box.findChild<QPushButton*>(), Qt::LeftButton);
            return true;
        });
        // Both routes end as Rejected, even the Ok button, so the result says nothing about which
        // was used.
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QCOMPARE(answer.answered(), 1);
    }
};

SKOVEL_TEST_MAIN(TestSuccessIfo)
#include "tst_successifo.moc"
