// The licence-terms viewer: the compiled-in terms text, the viewer without it, and its Ok
// button, which rejects.

#include "GUI/Info/License/licenseifo.h"

#include "skoveltest.h"

#include <QDialogButtonBox>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>

using NRQ::Skovel::GUI::Info::License::LicenseIfo;
using NRQ::Skovel::GUI::Info::License::licenseText;

// Checks the licence text loaded from the compiled-in resource and the dialog that displays it.
// One test unregisters the resource to see the failure path and registers it again before checking
// anything, as the other tests read the same resource. The dialog is run modally, with its Ok
// button clicked from a handler set up before exec.
class TestLicenseIfo : public QObject
{
    Q_OBJECT

private slots:
    void text()
    {
        const QString& text = licenseText();
        QVERIFY(text.startsWith(QStringLiteral("PELLOX SKOVEL END-USER LICENCE TERMS\n")));
        // Reloaded on every call into the same process-wide text.
        QCOMPARE(&licenseText(), &text);
        QCOMPARE(licenseText(), text);
    }

    // Without the resource: one error line in the log and an empty viewer.
    void missingResource()
    {
        Q_CLEANUP_RESOURCE(license);
        // An announced message that never arrives fails the test. It is announced twice because
        // the text is read twice: by the direct call and again when the viewer is built.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error open file of license!")));
        // Held as a value, not a reference, because a later call reloads the shared text behind
        // the returned reference.
        const QString text = licenseText();
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error open file of license!")));
        LicenseIfo viewer(nullptr);
        const QString shown = viewer.findChild<QTextBrowser*>()->toPlainText();
        // Restored ahead of the checks: a failed QVERIFY leaves the function at once, and the
        // resource would stay unregistered for whatever runs next.
        Q_INIT_RESOURCE(license);
        QVERIFY(text.isEmpty());
        QVERIFY(shown.isEmpty());
        QVERIFY(!licenseText().isEmpty());
    }

    void viewer()
    {
        LicenseIfo viewer(nullptr);
        QCOMPARE(viewer.windowTitle(), QStringLiteral("LICENSE"));
        QCOMPARE(viewer.windowFlags() & Qt::Sheet, Qt::Sheet);
        auto* browser = viewer.findChild<QTextBrowser*>();
        QVERIFY(browser->isReadOnly());
        QCOMPARE(browser->toPlainText(), licenseText());
        QVERIFY(browser->minimumWidth() >= 750);
        QVERIFY(browser->minimumHeight() >= 600);

        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &viewer)
                return false;
            QTest::mouseClick(viewer.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return true;
        });
        // Ok ends the dialog as Rejected, so callers cannot read the result as an acceptance.
        QCOMPARE(viewer.exec(), int(QDialog::Rejected));
        QCOMPARE(answer.answered(), 1);
    }
};

SKOVEL_TEST_MAIN(TestLicenseIfo)
#include "tst_licenseifo.moc"
