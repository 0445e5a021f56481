// The software-update dialog over a scripted product-information service.

#include "GUI/Update/softwareupdatedialog.h"

#include "Core/Settings/settingskeys.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/editioninfo.h"

#include "scriptedhttpserver.h"
#include "skoveltest.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextEdit>
#include <QtTest>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::Update::SoftwareUpdateDialog;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

// Drives the update dialog from request to result against a local HTTP server whose replies are
// scripted beforehand. The order matters: script the reply, store the server's address as the
// update endpoint, then create and show the dialog and wait for the state the test needs.
// Addresses the dialog opens go through QDesktopServices to a slot of the test object, which only
// records them, so no browser starts. That record is shared by the tests and emptied before each
// one.
void useEndpoint(const QString& url)
{
    QJsonObject all = SettingsManager::instance().readSettings();
    all.insert(NRQ::Skovel::Core::Settings::Key::EndpointUpdate, url);
    QVERIFY(SettingsManager::writeSettings(all));
}

QByteArray product(const QString& version, const QString& notes, const QString& download)
{
    QJsonObject o;
    // A null version leaves the key out altogether, which the "no version" row relies on; an empty
    // but non-null one would still be written.
    if (!version.isNull())
        o.insert("lastVersion", version);
    o.insert("releaseDescription", notes);
    o.insert("downloadUrl", download);
    return QJsonDocument(o).toJson();
}

// A hidden box counts as having no buttons. Mnemonic ampersands are dropped and the texts sorted,
// because the order inside a button box follows the platform; expected lists must therefore be
// alphabetical, as in Cancel, Download.
QStringList buttonsOf(SoftwareUpdateDialog& dialog)
{
    QStringList texts;
    auto* box = dialog.findChild<QDialogButtonBox*>();
    if (!box || box->isHidden())
        return texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

} // namespace

// Lets addColumn and QFETCH carry a ScriptedReply in the test table.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

class TestSoftwareUpdateDialog : public QObject
{
    Q_OBJECT

public slots:
    // Called by name through the meta-object system, so it has to stay a slot with this name and a
    // single QUrl.
    void openUrl(const QUrl& url) { m_opened << url; }

private:
    QList<QUrl> m_opened;

private slots:
    void initTestCase()
    {
        // The http and file schemes are caught too, so that an address the dialog should refuse
        // would show up in the record instead of being launched.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    }

    void cleanupTestCase()
    {
        // The handlers point at this object and must not outlive it.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init() { m_opened.clear(); }

    void busyWhileChecking()
    {
        ScriptedHttpServer server;
        server.setDefaultReply(ScriptedReply(200, "{}").stall(0));
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        // Waits until the request has arrived, so the Checking state below is that of a request
        // still waiting for its reply.
        QVERIFY(server.waitForRequests(1, 30000));
        QCOMPARE(dialog.state(), int(SoftwareUpdateDialog::Checking));
        QVERIFY(qobject_cast<SoftwareUpdateDialog::CheckUpdateWidget*>(dialog.currentPage()));
        QVERIFY(buttonsOf(dialog).isEmpty());
        QVERIFY(dialog.findChild<QCheckBox*>()->isHidden());
    }

    void bannerShowsTheAboutPicture()
    {
        ScriptedHttpServer server;
        server.setDefaultReply(ScriptedReply(200, "{}").stall(0));
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        // The banner is the one picture above the pages.
        QPixmap banner;
        // Only direct children are searched, which leaves out labels inside the pages. If none has
        // a picture, banner stays null and the size check fails.
        for (QLabel* label : dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                banner = label->pixmap(Qt::ReturnByValue);
        }
        QCOMPARE(banner.size(), QSize(371, 61));
        const QImage image = banner.toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
        // A picture of the right size could still be blank, so more than a twentieth of it must be
        // non-transparent: 371 * 61 / 20 is 1131, which asks for at least 1132 pixels.
        QVERIFY2(drawn > image.width() * image.height() / 20, qPrintable(QString::number(drawn)));
    }

    void pageOfTheAnswer_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("buttons");
        const QStringList ok{"OK"};
        QTest::newRow("newer")
            << ScriptedReply(200, product("999.0", "One", "https://download.example/app.dmg"))
            << int(SoftwareUpdateDialog::NewVersion) << QStringList{"Cancel", "Download"};
        // Takes the application's own version, so the row stays right when that number changes.
        QTest::newRow("same version")
            << ScriptedReply(200, product(NRQ::Skovel::Core::applicationVersion(), "", ""))
            << int(SoftwareUpdateDialog::UpToDate) << ok;
        QTest::newRow("older version")
            << ScriptedReply(200, product("1.0", "", "")) << int(SoftwareUpdateDialog::UpToDate) << ok;
        // Valid JSON without a version counts as up to date, whereas a body that is not JSON, in
        // the next row, is an error.
        QTest::newRow("no version") << ScriptedReply(200, product(QString(), "", ""))
                                    << int(SoftwareUpdateDialog::UpToDate) << ok;
        QTest::newRow("not JSON") << ScriptedReply(200, "<html>") << int(SoftwareUpdateDialog::Error) << ok;
        // The JSON body of an error answer does not turn the error page into a version page.
        QTest::newRow("HTTP error with JSON body")
            << ScriptedReply(500, product("999.0", "One", "https://download.example/app.dmg"))
            << int(SoftwareUpdateDialog::Error) << ok;
    }

    void pageOfTheAnswer()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, state);
        QFETCH(QStringList, buttons);
        ScriptedHttpServer server;
        server.enqueue(reply);
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        // The state is polled while the event loop runs, so the reply can arrive; 30 seconds is
        // the limit, not a fixed delay.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.state() != SoftwareUpdateDialog::Checking, 30000);
        QCOMPARE(dialog.state(), state);
        // The reply has ended: what it still posts is handled now, and changes nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(dialog.state(), state);
        QCOMPARE(buttonsOf(dialog), buttons);
        // The check box, hidden while checking, has to be there on each result page, the error
        // page included.
        QVERIFY(dialog.findChild<QCheckBox*>()->isVisible());
        if (state == SoftwareUpdateDialog::Error)
            QVERIFY(qobject_cast<SoftwareUpdateDialog::ErrorWidget*>(dialog.currentPage()));
    }

    void internalErrorText()
    {
        ScriptedHttpServer server;
        server.enqueue(ScriptedReply(200, "not json"));
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), int(SoftwareUpdateDialog::Error), 30000);
        auto* label = dialog.currentPage()->findChild<QLabel*>();
        // A body that does not parse gets this fixed text; the next test makes sure that a failed
        // request does not.
        QCOMPARE(label->toolTip(), QStringLiteral("Error message:: Internal error"));
    }

    void unreachableServiceShowsTheError()
    {
        useEndpoint(QString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), int(SoftwareUpdateDialog::Error), 30000);
        QCOMPARE(buttonsOf(dialog), QStringList{"OK"});
        QVERIFY(!dialog.currentPage()->findChild<QLabel*>()->toolTip().contains("Internal error"));
    }

    void releaseNotesAreShownAsText()
    {
        ScriptedHttpServer server;
        server.enqueue(ScriptedReply(200, product("999.0", "<b>bold</b>\n\n<a href=\"x\">link</a>", "")));
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), int(SoftwareUpdateDialog::NewVersion), 30000);
        auto* notes = dialog.currentPage()->findChild<QTextEdit*>();
        QVERIFY(notes->isReadOnly());
        const QStringList lines = notes->toPlainText().split('\n');
        // The tags must survive as literal characters; had the notes been read as HTML,
        // toPlainText would have dropped them.
        QCOMPARE(lines, (QStringList{"<b>bold</b>", "", "<a href=\"x\">link</a>"}));
        QVERIFY(!notes->toHtml().contains("<b>bold"));
        QTextBlock first = notes->document()->firstBlock();
        QVERIFY(first.textList());
        // Each line becomes an item of one list, the blank middle line too, hence 3.
        QCOMPARE(first.textList()->count(), 3);
    }

    void download_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        // Just the https address may reach the handler; the other rows must open nothing, though
        // the dialog still offers the button and closes on it.
        QTest::newRow("https") << "https://download.example/app.dmg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("file") << "file:///bin/sh" << false;
        QTest::newRow("plain http") << "http://download.example/app.dmg" << false;
    }

    void download()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        ScriptedHttpServer server;
        server.enqueue(ScriptedReply(200, product("999.0", "notes", address)));
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), int(SoftwareUpdateDialog::NewVersion), 30000);
        // The Download button is the box's Apply button, so the lookup does not depend on its
        // text.
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->click();
        QVERIFY(!dialog.isVisible());
        // Pressing Download ends the dialog as Rejected, whether or not the address was opened;
        // Accepted comes from OK, as the last test shows.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(m_opened, opened ? QList<QUrl>{QUrl(address)} : QList<QUrl>());
    }

    void checkboxWritesTheSettingAtOnce()
    {
        // Set before the dialog is created, so that the box starts from a known value. The box is
        // the inverse of the setting: true gives an unticked box.
        SettingsManager::instance().setStartCheckUpdate(true);
        ScriptedHttpServer server;
        server.enqueue(ScriptedReply(200, product("1.0", "", "")));
        useEndpoint(server.url("/").toString());
        SoftwareUpdateDialog dialog(nullptr);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), int(SoftwareUpdateDialog::UpToDate), 30000);
        auto* box = dialog.findChild<QCheckBox*>();
        QVERIFY(!box->isChecked());
        // The click aims at the left edge, where the indicator sits, since a check box reacts only
        // on its indicator and text and may be wider than both.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(box->isChecked());
        // Read before any dialog button is pressed, which proves that the click itself writes the
        // setting.
        QVERIFY(!SettingsManager::instance().startCheckUpdate());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(SettingsManager::instance().startCheckUpdate());
        // The third click leaves the box ticked, so OK must keep the false that is already stored.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!SettingsManager::instance().startCheckUpdate());
    }
};

SKOVEL_TEST_MAIN(TestSoftwareUpdateDialog)
#include "tst_softwareupdatedialog.moc"
