// The diagnostic dialog driven as a user would, the issue-report service scripted.

#include "GUI/Settings/diagnostic.h"

#include "Core/Settings/settingskeys.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/apppaths.h"
#include "GUI/Errors/errorinfo.h"
#include "Config/globalconfig.h"

#include "scriptedhttpserver.h"
#include "skoveltest.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThreadPool>
#include <QtTest>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::Settings::Diagnostic;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

// Looks a widget up by both its object name and its type, and gives null if either does not match.
// The callers use the result without a check, so renaming a widget in the dialog breaks these
// tests at run time, not at compile time.
template <typename T>
T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// Reads all settings, replaces the one key and writes the whole set back, so the other settings
// survive. The address stays in force for later tests, which is why each test that sends a report
// sets its own server first.
void useEndpoint(const QString& url)
{
    QJsonObject all = SettingsManager::instance().readSettings();
    all.insert(NRQ::Skovel::Core::Settings::Key::EndpointReportIssue, url);
    QVERIFY(SettingsManager::writeSettings(all));
}

// Wraps the body in a SOAP envelope that declares the prefix "s". A body may therefore use that
// prefix itself, as the fault in failedReportIsShownAndTheFieldsStay() does, but has to declare
// any other one, as accepted() does with "r".
ScriptedReply soapReply(int status, const QByteArray& body)
{
    return ScriptedReply(status, "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
                                 "envelope/\"><s:Body>"
                                     + body + "</s:Body></s:Envelope>")
        .header("Content-Type", "text/xml; charset=utf-8");
}

ScriptedReply accepted()
{
    return soapReply(200, "<r:SubmitNotRegistered5Response xmlns:r=\"https://www.pellox.invalid/service\">"
                          "<r:SubmitNotRegistered5Result>true</r:SubmitNotRegistered5Result>"
                          "<r:supportCaseID>5</r:supportCaseID></r:SubmitNotRegistered5Response>");
}

} // namespace

// There is no per-test reset here: the environment, the stored settings and m_opened carry over
// from one test to the next. A test that depends on one of them has to set it before it creates
// the dialog.
class TestDiagnostic : public QObject
{
    Q_OBJECT

public slots:
    // Takes the place of the desktop's handler for file links and only records the address, so no
    // file manager opens during a run. It has to be a slot because it is called by name, and a
    // public one because QtTest runs private slots as tests.
    void openUrl(const QUrl& url) { m_opened << url; }

private:
    QList<QUrl> m_opened;

    // The dialog fills in the name and the address by itself, so the fields are cleared first. The
    // text is then typed key by key, which makes the dialog react as it would to a user. An empty
    // string sends no keys and leaves the field blank.
    void fill(Diagnostic& dialog, const QString& name, const QString& email, const QString& message)
    {
        auto* nameField = child<QLineEdit>(dialog, "name");
        auto* emailField = child<QLineEdit>(dialog, "email");
        nameField->clear();
        emailField->clear();
        child<QTextEdit>(dialog, "message")->clear();
        QTest::keyClicks(nameField, name);
        QTest::keyClicks(emailField, email);
        QTest::keyClicks(child<QTextEdit>(dialog, "message"), message);
    }

private slots:
    void initTestCase()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        // Allows several attempts, so that the single request counted in closingEndsTheRetries()
        // is due to the closing and not to a limit of one.
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    // The registered handler is this object, so it must be taken out before the object is
    // destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void opensEmptyWithSendDisabled()
    {
        // The environment and the stored address are set before the dialog is created, as it fills
        // its fields while being built. Both fields are then complete, so only the missing message
        // can be what keeps Send disabled.
        qputenv("USER", "reporter");
        SettingsManager::instance().setUserEmail(QStringLiteral("stored@example.org"));
        Diagnostic dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Diagnostic"));
        QCOMPARE(child<QLineEdit>(dialog, "name")->text(), QStringLiteral("reporter"));
        QCOMPARE(child<QLineEdit>(dialog, "email")->text(), QStringLiteral("stored@example.org"));
        QVERIFY(!child<QPushButton>(dialog, "send")->isEnabled());
        QCOMPARE(child<QLabel>(dialog, "counter")->text(), QStringLiteral("<tr><td><small>0/4000</small></td></tr>"));
        QCOMPARE(child<QTextEdit>(dialog, "message")->placeholderText(),
                 QStringLiteral("Please enter the problem description here"));
    }

    // A null array and an empty one mean different things here: QByteArray() removes the variable,
    // while QByteArray("") sets it to an empty value. An empty USER must fall through to USERNAME
    // just as a missing one does.
    void nameFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("USER") << QByteArray("alice") << QByteArray("bob") << "alice";
        QTest::newRow("USER empty") << QByteArray("") << QByteArray("bob") << "bob";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "";
    }

    void nameFromTheEnvironment()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, userName);
        QFETCH(QString, expected);
        user.isNull() ? qunsetenv("USER") : qputenv("USER", user);
        userName.isNull() ? qunsetenv("USERNAME") : qputenv("USERNAME", userName);
        Diagnostic dialog(nullptr);
        // The environment is put back before the comparison, because a failing QCOMPARE returns at
        // once and would leave the changed values to the tests that follow. The dialog has already
        // taken its name by then.
        qputenv("USER", "reporter");
        qunsetenv("USERNAME");
        QCOMPARE(child<QLineEdit>(dialog, "name")->text(), expected);
    }

    // Each refused row spoils one field and leaves the other two valid, so a failure points to a
    // single rule. Fields holding only spaces count as empty. Capitals in the address are
    // accepted, while the six-letter ending "museum" and an address without a dot in its domain
    // are not.
    void sendEnabling_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("complete") << "Ann" << "ann@example.org" << "It fails" << true;
        QTest::newRow("capitals") << "Ann" << "ANN@EXAMPLE.ORG" << "It fails" << true;
        QTest::newRow("no name") << "" << "ann@example.org" << "It fails" << false;
        QTest::newRow("blank name") << "   " << "ann@example.org" << "It fails" << false;
        QTest::newRow("blank message") << "Ann" << "ann@example.org" << "     " << false;
        QTest::newRow("no message") << "Ann" << "ann@example.org" << "" << false;
        QTest::newRow("long domain label") << "Ann" << "ann@example.museum" << "It fails" << false;
        QTest::newRow("incomplete address") << "Ann" << "ann@example" << "It fails" << false;
        QTest::newRow("no address") << "Ann" << "" << "It fails" << false;
    }

    void sendEnabling()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, message);
        QFETCH(bool, enabled);
        Diagnostic dialog(nullptr);
        dialog.show();
        fill(dialog, name, email, message);
        // Read straight after typing with no polling, so the button has to follow each key press
        // directly.
        QCOMPARE(child<QPushButton>(dialog, "send")->isEnabled(), enabled);
    }

    void typedTextIsKeptAtTheLimit()
    {
        Diagnostic dialog(nullptr);
        dialog.show();
        auto* message = child<QTextEdit>(dialog, "message");
        // One character more than the limit is typed. The last key must have no effect: the text
        // stays at 4000 and the counter agrees with it.
        QTest::keyClicks(message, QString(4001, QLatin1Char('a')));
        QCOMPARE(message->toPlainText().size(), 4000);
        QCOMPARE(child<QLabel>(dialog, "counter")->text(),
                 QStringLiteral("<tr><td><small>4000/4000</small></td></tr>"));
    }

    void pastedTextIsCutAtTheLimit()
    {
        Diagnostic dialog(nullptr);
        dialog.show();
        auto* message = child<QTextEdit>(dialog, "message");
        QTest::keyClicks(message, QStringLiteral("start "));
        // Six characters are already typed and 5000 are pasted, which would make 5006. The result
        // is cut to 4000, so 3994 of the pasted ones remain. The check on "start p" shows that the
        // earlier text is kept and the paste is shortened, not refused.
        QApplication::clipboard()->setText(QString(5000, QLatin1Char('p')));
        message->setFocus();
        QTest::keySequence(message, QKeySequence::Paste);
        QCOMPARE(message->toPlainText().size(), 4000);
        QVERIFY(message->toPlainText().startsWith(QStringLiteral("start p")));
        QCOMPARE(child<QLabel>(dialog, "counter")->text(),
                 QStringLiteral("<tr><td><small>4000/4000</small></td></tr>"));
    }

    void logFolderLinkKeepsTheDialogOpen()
    {
        // The list is shared by the whole class, so it is emptied for the exact comparison below,
        // which also fails if the folder is opened twice.
        m_opened.clear();
        Diagnostic dialog(nullptr);
        dialog.show();
        auto* link = child<QLabel>(dialog, "logFolderLink");
        // Emits the label's signal by name instead of clicking, as the position of the link inside
        // the label depends on the font and layout.
        QVERIFY(QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, QStringLiteral("open"))));
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(NRQ::Skovel::Core::AppPaths().logPath())});
        QVERIFY(dialog.isVisible());
    }

    void sentReportClosesTheDialog()
    {
        ScriptedHttpServer server;
        server.enqueue(accepted());
        useEndpoint(server.url("/service/reportissue.asmx").toString());
        Diagnostic dialog(nullptr);
        dialog.show();
        fill(dialog, QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("Report text"));
        QTest::mouseClick(child<QPushButton>(dialog, "send"), Qt::LeftButton);
        // The reply arrives through the event loop, so the closing is polled for. The result is
        // Rejected even after a successful report; callers cannot tell success from a plain close
        // by it.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 30000);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(server.lastRequest().body.contains("Report text"));
        // The address typed into the form replaces the stored one once the report has been sent.
        QCOMPARE(SettingsManager::instance().userEmail(), QStringLiteral("ann@example.org"));
    }

    // A failed submission is shown; the fields stay for another try.
    void failedReportIsShownAndTheFieldsStay()
    {
        ScriptedHttpServer server;
        server.enqueue(soapReply(500, "<s:Fault><faultcode>s:Server</faultcode><faultstring>Quota exceeded"
                                      "</faultstring></s:Fault>"));
        useEndpoint(server.url("/service/reportissue.asmx").toString());
        Diagnostic dialog(nullptr);
        dialog.show();
        fill(dialog, QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("Report text"));
        QString text;
        QString title;
        // Set up before the click so that it is ready whenever the error window appears. It copies
        // the text and title before it calls reject(), and returns false for other widgets so that
        // the search goes on.
        SkovelTest::ModalAnswer answer(
            [&text, &title](QWidget* widget) {
                auto* box = qobject_cast<NRQ::Skovel::GUI::Errors::ErrorInfo*>(widget);
                if (!box)
                    return false;
                text = box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
                title = box->windowTitle();
                box->reject();
                return true;
            },
            30000);
        QTest::mouseClick(child<QPushButton>(dialog, "send"), Qt::LeftButton);
        // These three checks come right after the click, without polling, so the dialog has to
        // enter its busy state within the click itself. With Send disabled, the same report cannot
        // be sent a second time meanwhile.
        QVERIFY(dialog.isSending());
        QVERIFY(child<QProgressBar>(dialog, "busy")->isVisible());
        QVERIFY(!child<QPushButton>(dialog, "send")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(answer.answered(), 1, 30000);
        QVERIFY(text.contains(QStringLiteral("could not be sent")));
        QCOMPARE(title, QStringLiteral("Vantix Skovel"));
        // The error window being answered does not yet mean that the sending state has ended, so
        // this is awaited on its own before the fields and buttons are checked.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isSending(), 30000);
        QVERIFY(dialog.isVisible());
        QCOMPARE(child<QLineEdit>(dialog, "name")->text(), QStringLiteral("Ann"));
        QCOMPARE(child<QTextEdit>(dialog, "message")->toPlainText(), QStringLiteral("Report text"));
        QVERIFY(child<QPushButton>(dialog, "send")->isEnabled());
        QVERIFY(!child<QProgressBar>(dialog, "busy")->isVisible());
    }

    // Closing the dialog while the service is busy ends the pause before the next attempt.
    void closingEndsTheRetries()
    {
        ScriptedHttpServer server;
        // Every request gets a 503, so the sender has a reason to keep trying for as long as it is
        // allowed to.
        server.setDefaultReply(ScriptedReply(503, "busy"));
        useEndpoint(server.url("/service/reportissue.asmx").toString());
        {
            Diagnostic dialog(nullptr);
            dialog.show();
            fill(dialog, QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("Report text"));
            QTest::mouseClick(child<QPushButton>(dialog, "send"), Qt::LeftButton);
            // The first request must have arrived before the dialog is closed. Otherwise the
            // closing could come ahead of it, and the count at the end would say nothing about the
            // retries.
            QVERIFY(server.waitForRequests(1, 30000));
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
            QVERIFY(!dialog.isVisible());
        }
        // The dialog is already destroyed here, and the work it started may still be running in
        // the global pool. Once the pool is idle no further request can come from it, so a count
        // of 1 is final.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCOMPARE(server.requestCount(), 1);
    }
};

SKOVEL_TEST_MAIN(TestDiagnostic)
#include "tst_diagnostic.moc"
