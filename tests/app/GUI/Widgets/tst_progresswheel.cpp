// The busy indicator in both forms: the spinner (turned through its step seam, never by
// waiting) and the animated busy picture, with the picture chosen by the device pixel ratio.

#include "GUI/Widgets/busymovie.h"
#include "GUI/Widgets/progresswheel.h"
#include "GUI/Widgets/qprogressindicatorspinning.h"

#include "skoveltest.h"

#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>
#include <QtTest>

using NRQ::Skovel::GUI::ProgressWheel;
using Qocoa::QProgressIndicatorSpinning;

namespace {

// Compares each pixel with the top left one, so an area with nothing drawn on its plain background
// counts as uniform. The image must not be empty, because that first pixel is read before the
// loops check the size.
bool uniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// A shown window holding the wheel, as a dialog would.
struct Host
{
    // A negative style stands for no style at all and takes the constructor with the parent alone;
    // 0 and above are passed on. The wheel belongs to the window, so it goes when the host does.
    explicit Host(int style = -1)
    {
        auto* layout = new QVBoxLayout(&window);
        wheel = style < 0 ? new ProgressWheel(&window) : new ProgressWheel(style, &window);
        layout->addWidget(wheel);
        window.show();
    }

    QWidget window;
    ProgressWheel* wheel;
};

// Run in a child started with QT_SCALE_FACTOR=2: the picture wheel takes the double-size file.
int doubleRatioChild(const QString& role)
{
    // Each exit code names the step that failed: 2 for an unknown role, 3 for a wrong ratio or no
    // movie, 4 for the wrong file or scaled size, 5 for the wrong wheel size. The parent process
    // sees only this number.
    if (role != QLatin1String("ratio2"))
        return 2;
    ProgressWheel wheel(2, nullptr);
    auto* movie = wheel.findChild<QMovie*>();
    // The ratio is checked before the file, since at any other ratio the checks below would say
    // nothing about the double-size case.
    if (wheel.devicePixelRatioF() != 2.0 || !movie)
        return 3;
    if (movie->fileName() != QLatin1String("://images/process32@2x.gif") || movie->scaledSize() != QSize(32, 32))
        return 4;
    return wheel.size() == QSize(32, 32) ? 0 : 5;
}

} // namespace

// The wheel doesn't tell which form it has taken, so the tests look among its children: a
// QProgressIndicatorSpinning means the spinner, a QMovie the picture. Most of them build a Host of
// their own, so no animation state passes from one to the next.
class TestProgressWheel : public QObject
{
    Q_OBJECT

private slots:
    void parentAloneGivesTheSpinner_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("parent alone") << -1;
        QTest::newRow("style 0") << 0;
        QTest::newRow("style 1") << 1;
    }

    void parentAloneGivesTheSpinner()
    {
        QFETCH(int, style);
        Host host(style);
        auto* spinner = host.wheel->findChild<QProgressIndicatorSpinning*>();
        QVERIFY(spinner);
        QVERIFY(!host.wheel->findChild<QMovie*>());
        QCOMPARE(host.wheel->size(), QSize(16, 16));
        QCOMPARE(spinner->size(), QSize(16, 16));
        QVERIFY(!spinner->isAnimating());
    }

    void spinnerTurnsWhileRunning()
    {
        Host host;
        // The number is the longest wait in milliseconds; the call returns as soon as the window
        // is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&host.window, 60000));
        auto* spinner = host.wheel->findChild<QProgressIndicatorSpinning*>();
        // Not drawn while stopped.
        QVERIFY(uniform(spinner->grab().toImage()));

        host.wheel->startAnimate();
        QVERIFY(spinner->isAnimating());
        QVERIFY(spinner->isVisible());
        const QImage first = spinner->grab().toImage();
        QVERIFY(!uniform(first));
        const int frame = spinner->frame();
        spinner->advance();
        // Frames run from 0 to 11 and wrap: after 11 comes (11 + 1) % 12 = 0.
        QCOMPARE(spinner->frame(), (frame + 1) % 12);
        QVERIFY(spinner->grab().toImage() != first);
        // With the step already made above, these eleven complete a turn of twelve, so both the
        // frame number and the drawn picture must be back where they began.
        for (int i = 0; i < 11; ++i)
            spinner->advance();
        QCOMPARE(spinner->frame(), frame);
        QCOMPARE(spinner->grab().toImage(), first);

        host.wheel->stopAnimate();
        QVERIFY(!spinner->isAnimating());
        QVERIFY(!spinner->isVisible());
        // The spinner is hidden by now, but the wheel keeps its size, so the layout around it
        // doesn't jump.
        QCOMPARE(host.wheel->size(), QSize(16, 16));
    }

    void stopBeforeStartAndStartTwice()
    {
        Host host;
        auto* spinner = host.wheel->findChild<QProgressIndicatorSpinning*>();
        // Stopping a wheel that never ran must also hide the spinner, which a new wheel's shown
        // window may have made visible.
        host.wheel->stopAnimate();
        QVERIFY(!spinner->isAnimating());
        QVERIFY(!spinner->isVisible());
        host.wheel->startAnimate();
        host.wheel->startAnimate();
        QVERIFY(spinner->isAnimating());
        QVERIFY(spinner->isVisible());
        host.wheel->animate(false);
        host.wheel->animate(true);
        QVERIFY(spinner->isAnimating());
    }

    void pictureWheel()
    {
        Host host(2);
        auto* movie = host.wheel->findChild<QMovie*>();
        QVERIFY(movie);
        QVERIFY(!host.wheel->findChild<QProgressIndicatorSpinning*>());
        // The plain file is expected only at a device pixel ratio of 1 or below; busyMovieByRatio
        // shows 1.25 already taking the double-size one.
        QCOMPARE(movie->fileName(), QStringLiteral("://images/process32.gif"));
        QVERIFY(movie->isValid());
        QCOMPARE(movie->frameCount(), 12);
        QCOMPARE(host.wheel->size(), QSize(16, 16));
        auto* label = host.wheel->findChild<QLabel*>();
        // The label must play this very movie, otherwise the states checked below would not be
        // what the user sees.
        QCOMPARE(label->movie(), movie);
        QVERIFY(!label->isVisible());

        host.wheel->startAnimate();
        QCOMPARE(movie->state(), QMovie::Running);
        QVERIFY(label->isVisible());
        host.wheel->startAnimate();
        QCOMPARE(movie->state(), QMovie::Running);
        host.wheel->stopAnimate();
        QCOMPARE(movie->state(), QMovie::NotRunning);
        QVERIFY(!label->isVisible());
        QCOMPARE(host.wheel->size(), QSize(16, 16));
    }

    void animateAfterTheImplementationIsGone_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("spinner") << 0;
        QTest::newRow("picture") << 2;
    }

    void animateAfterTheImplementationIsGone()
    {
        QFETCH(int, style);
        Host host(style);
        // The null name matches any child, and the search stays at the first level, so it is the
        // implementation widget itself that is deleted and not something nested in it. The next
        // check proves that no widget is left.
        delete host.wheel->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!host.wheel->findChild<QWidget*>());
        // Both calls must do nothing harmful without an implementation, and the wheel's size must
        // not depend on it.
        host.wheel->startAnimate();
        host.wheel->animate(false);
        QCOMPARE(host.wheel->size(), QSize(16, 16));
    }

    void busyMovieByRatio_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("0.5") << 0.5 << "://images/process32.gif" << QSize(16, 16);
        QTest::newRow("1.0") << 1.0 << "://images/process32.gif" << QSize(16, 16);
        // Any ratio above 1 in these rows takes the double-size file: 1.25 gives 32 by 32, not 20
        // by 20.
        QTest::newRow("1.25") << 1.25 << "://images/process32@2x.gif" << QSize(32, 32);
        QTest::newRow("2.0") << 2.0 << "://images/process32@2x.gif" << QSize(32, 32);
    }

    void busyMovieByRatio()
    {
        QFETCH(double, ratio);
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QMovie movie;
        NRQ::Skovel::GUI::setupBusyMovie(&movie, ratio);
        QCOMPARE(movie.fileName(), file);
        QCOMPARE(movie.scaledSize(), size);
        // The speed is a percentage, so 200 plays the picture at twice its own pace.
        QCOMPARE(movie.speed(), 200);
        QVERIFY(movie.isValid());
        // A frame has to be decoded before currentImage has a size to compare.
        QVERIFY(movie.jumpToFrame(0));
        QCOMPARE(movie.currentImage().size(), size);
    }

    void busyMovieWithoutAWidget()
    {
        QMovie movie;
        // The cast picks the overload that takes a widget; with none to ask, the result equals
        // that for a ratio of 1.0.
        NRQ::Skovel::GUI::setupBusyMovie(&movie, static_cast<QWidget*>(nullptr));
        QCOMPARE(movie.fileName(), QStringLiteral("://images/process32.gif"));
        QCOMPARE(movie.scaledSize(), QSize(16, 16));
    }

    void doubleRatioScreen()
    {
        // Qt reads this variable when the application starts, so the running test keeps its own
        // ratio and only a new process sees the factor.
        qputenv("QT_SCALE_FACTOR", "2");
        const int code = SkovelTest::runChild(QStringLiteral("ratio2"));
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the variable set for whatever starts next.
        qunsetenv("QT_SCALE_FACTOR");
        QCOMPARE(code, 0);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(TestProgressWheel, doubleRatioChild)
#include "tst_progresswheel.moc"
