// The busy button: a click starts the picture in its icon, every frame becomes the icon,
// stop clears it.

#include "GUI/Widgets/processbutton.h"

#include "skoveltest.h"

#include <QMovie>
#include <QtTest>

// Drives one button through a full round: idle, clicked, stopped and clicked again. The movie is
// found as a child of the button, so its state can be compared with the icon after each step.
class TestProcessButton : public QObject
{
    Q_OBJECT

private slots:
    void clickPlaysTheIconUntilStop()
    {
        QWidget window;
        auto* button = new ProcessButton(QStringLiteral("Send"), &window);
        window.show();
        QCOMPARE(button->text(), QStringLiteral("Send"));
        QVERIFY(button->icon().isNull());
        auto* movie = button->findChild<QMovie*>();
        QVERIFY(movie);
        QCOMPARE(movie->fileName(), QStringLiteral("://images/process32.gif"));
        QCOMPARE(movie->state(), QMovie::NotRunning);

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(movie->state(), QMovie::Running);
        QVERIFY(!button->icon().isNull());
        // The cache key changes when the icon's content is replaced, which shows a new frame has
        // arrived without comparing pixels.
        const qint64 firstFrame = button->icon().cacheKey();
        // Steps the movie by hand, so the test need not wait for the frame delay.
        QVERIFY(movie->jumpToNextFrame());
        QVERIFY(button->icon().cacheKey() != firstFrame);

        button->stop();
        QCOMPARE(movie->state(), QMovie::NotRunning);
        QVERIFY(button->icon().isNull());

        // A second click shows that stop leaves the button ready to play again.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(movie->state(), QMovie::Running);
        QVERIFY(!button->icon().isNull());
    }
};

SKOVEL_TEST_MAIN(TestProcessButton)
#include "tst_processbutton.moc"
