// The partner logo button: its picture, size and tool tip, and the click that opens the
// firm's web site.

#include "GUI/Widgets/logo.h"

#include "Core/editioninfo.h"

#include "skoveltest.h"

#include <QDesktopServices>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QtTest>

using NRQ::Skovel::GUI::Logo::Logo;

// Takes the browser's place for https addresses while it exists.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // The handler is registered for the whole process and finds its slot at run time by the name
    // given as text, so renaming open would still compile and yet record nothing. Addresses with
    // another scheme do not come here.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestLogo : public QObject
{
    Q_OBJECT

private slots:
    void button()
    {
        Logo logo(nullptr);
        QCOMPARE(logo.size(), QSize(150, 52));
        // Equal minimum and maximum sizes mean that no layout can stretch or shrink the button.
        QCOMPARE(logo.minimumSize(), logo.maximumSize());
        QCOMPARE(logo.styleSheet(), QStringLiteral("QPushButton {border: none;}"));
        const QString site = NRQ::Skovel::Core::EditionInfo().webSiteAddress();
        QCOMPARE(logo.toolTip(), QStringLiteral("Go to ") + site);
        QVERIFY(site.endsWith(QLatin1Char('/')));
        // The top-level domain .invalid is reserved and never resolves, so the address built into
        // a test run can't lead to a real site.
        QVERIFY(QUrl(site).host().endsWith(QLatin1String(".invalid")));
        auto* picture = logo.findChild<QSvgWidget*>();
        QVERIFY(picture);
        QVERIFY(picture->renderer()->isValid());
        // This is the picture's own size as drawn in the file, not the size it takes inside the
        // button.
        QCOMPARE(picture->renderer()->defaultSize(), QSize(740, 174));
    }

    void clickOpensTheSite()
    {
        UrlRecorder browser;
        QWidget window;
        auto* logo = new Logo(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        QTest::mouseClick(logo, Qt::LeftButton);
        // The whole list is compared, so a click that opened the address twice would fail as well
        // as one that opened nothing.
        QCOMPARE(browser.opened, QList<QUrl>() << QUrl(NRQ::Skovel::Core::EditionInfo().webSiteAddress()));
    }
};

SKOVEL_TEST_MAIN(TestLogo)
#include "tst_logo.moc"
