// The About box: title, banner, name, version and notice, the fixed size, the two links
// and Ok.

#include "GUI/aboutdialog.h"

#include "Core/editioninfo.h"
#include "labellink.h"
#include "skoveltest.h"

#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using NRQ::GUI::AboutDialog;

// Takes the browser's place for https addresses while it exists.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Qt finds the handler by its slot name, so "open" must stay an invokable slot that takes one
    // QUrl. The registration holds for the whole process, which is why the destructor takes it
    // back.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void contents()
    {
        AboutDialog box(nullptr);
        QCOMPARE(box.windowTitle(), QStringLiteral("About Pellox Skovel"));
        // Qt::Sheet is 0x5, which includes the Qt::Window bit 0x1. A plain dialog (0x3) masked
        // with it gives 0x1, which is nonzero, so only comparing with the full value tells a sheet
        // from a dialog.
        QCOMPARE(box.windowFlags() & Qt::Sheet, Qt::Sheet);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Pellox Skovel"));
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), QStringLiteral("Version: 1.2.0.280"));
        const QString notice = box.findChild<QLabel*>(QStringLiteral("noticeLabel"))->text();
        QCOMPARE(notice, NRQ::Skovel::Core::copyrightText());
        // The comparison above would also pass if both sides carried an old year; this one ties
        // the notice to today's date.
        QVERIFY(notice.contains(QString::number(QDate::currentDate().year())));
        const QPixmap banner = box.findChild<QLabel*>(QStringLiteral("bannerLabel"))->pixmap(Qt::ReturnByValue);
        QVERIFY(!banner.isNull());
        QCOMPARE(banner.size(), QSize(323, 61));
        const QList<QAbstractButton*> buttons = box.findChild<QDialogButtonBox*>()->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(box.findChild<QDialogButtonBox*>()->standardButton(buttons.first()), QDialogButtonBox::Ok);
    }

    void cannotBeResized()
    {
        AboutDialog box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, 60000));
        QCOMPARE(box.minimumSize(), box.maximumSize());
        const QSize before = box.size();
        // With minimum and maximum equal, Qt clamps the larger size back to the old one. Events
        // are processed before the check so that a resize still under way would show.
        box.resize(before + QSize(200, 200));
        QCoreApplication::processEvents();
        QCOMPARE(box.size(), before);
    }

    void linksOpenTheBrowser()
    {
        UrlRecorder browser;
        AboutDialog box(nullptr);
        bool stayedOpen = false;
        // exec() blocks in its own event loop, so the clicks must come from an answer armed
        // beforehand. It declines until the box is the active window.
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            SkovelTest::clickLabelLink(box.findChild<QLabel*>(QStringLiteral("siteLabel")));
            SkovelTest::clickLabelLink(box.findChild<QLabel*>(QStringLiteral("termsLabel")));
            // Read between the link clicks and Ok, since after exec() the box is closed either
            // way. The flag starts false, so the case also fails if the callback never gets this
            // far.
            stayedOpen = box.isVisible();
            QTest::mouseClick(box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return true;
        });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QVERIFY(stayedOpen);
        const NRQ::Skovel::Core::EditionInfo edition;
        // The order counts: the site link is clicked first, then the terms.
        QCOMPARE(browser.opened,
                 QList<QUrl>() << QUrl(edition.webSiteAddress()) << QUrl(edition.legalTermsAddress()));
        // Placeholder hosts that never resolve.
        for (const QUrl& url : browser.opened) {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            QVERIFY(url.host().endsWith(QLatin1String(".invalid")));
        }
    }
};

SKOVEL_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
