// The certificate dialogs: the detail rows (names joined, "no value specified",
// fingerprints), the show/hide button, the trust question's texts and buttons (Cancel is
// the default, Escape and Cancel reject, "&Trust" accepts) and the expanded info dialog.

#include "GUI/sslcertificatedialogbase.h"
#include "GUI/sslcertinfodialog.h"
#include "GUI/sslcertmaketrustdialog.h"

#include "skoveltest.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::GUI::SslCertificateDialogBase;
using NRQ::Skovel::GUI::SslCertInfoDialog;
using NRQ::Skovel::GUI::SslCertMakeTrustDialog;

namespace {

// Returns the PEM text of a fresh self-signed certificate, or an empty array when openssl cannot
// be started, exceeds 60 seconds, exits with an error or leaves no readable file. Because the
// certificate signs itself, its issuer fields equal its subject fields, which the row checks rely
// on.
QByteArray makeCertificate(const QString& subject)
{
    // The key and certificate exist only as long as this directory object, so the PEM has to be
    // read into memory before the function returns.
    QTemporaryDir dir;
    QProcess openssl;
    // openssl reports its errors on stderr; merging the channels lets the single readAll() below
    // put them into the warning.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", subject, "-multivalue-rdn",
                   "-keyout", dir.filePath("k.pem"), "-out", dir.filePath("c.pem")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning() << openssl.readAll();
        return QByteArray();
    }
    QFile file(dir.filePath("c.pem"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty PEM yields a null certificate, so a failed openssl run surfaces in the callers'
// isNull() checks instead of here.
QSslCertificate certificate(const QString& subject)
{
    return QSslCertificate(makeCertificate(subject), QSsl::Pem);
}

// QVector::value() gives a default-constructed row for an index out of range, so a missing row
// fails the comparison instead of asserting as at() would.
QString rowValue(const QVector<SslCertificateDialogBase::ContentData>& rows, int index)
{
    return rows.value(index).value;
}

} // namespace

// QtTest runs initTestCase() first and skips the test functions if it fails, so they can use both
// certificates without checking them again. Each dialog is built locally in its own test, leaving
// the certificates as the only shared state.
class TestSslCertificateDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Two common names, an organization and no organizational unit: this covers the joined row
        // and the "no value specified" row with one certificate.
        m_two = certificate(QStringLiteral("/CN=first/CN=second/O=Pellox Test"));
        m_nameless = certificate(QStringLiteral("/O=Only Org/OU=Unit A"));
        QVERIFY(!m_two.isNull());
        QVERIFY(!m_nameless.isNull());
    }

    void rows()
    {
        const QVector<SslCertificateDialogBase::ContentData> rows = SslCertificateDialogBase::contentRows(m_two);
        // Checked before any at() call, because QCOMPARE leaves the function on a mismatch and the
        // fixed indexes below need all 15 rows.
        QCOMPARE(rows.size(), 15);
        QCOMPARE(rows.at(0).kind, 1);
        QCOMPARE(rows.at(0).label, QStringLiteral("Subject Name"));
        QCOMPARE(rows.at(1).label, QStringLiteral("Common Name (CN)"));
        // Both names, in the order the certificate gives them, one space apart.
        const QStringList names = m_two.subjectInfo(QSslCertificate::CommonName);
        QCOMPARE(names.size(), 2);
        QCOMPARE(rowValue(rows, 1), names.join(QLatin1Char(' ')));
        QVERIFY(rowValue(rows, 1).contains(QStringLiteral("first")) && rowValue(rows, 1).contains(QStringLiteral("second")));
        QCOMPARE(rowValue(rows, 2), QStringLiteral("Pellox Test"));
        // Row 3 holds the organizational unit, which this subject lacks;
        // certificateWithoutCommonName() reads "Unit A" from the same index.
        QCOMPARE(rowValue(rows, 3), QStringLiteral("no value specified"));
        QCOMPARE(rows.at(4).kind, 0);
        QCOMPARE(rows.at(5).label, QStringLiteral("Issue Name"));
        // The issuer's common names are compared with the subject's, which works only because the
        // certificate is self-signed.
        QCOMPARE(rowValue(rows, 6), names.join(QLatin1Char(' ')));
        QCOMPARE(rows.at(10).label, QStringLiteral("Not Valid Before"));
        QCOMPARE(rows.at(11).label, QStringLiteral("Not Valid After"));
        QCOMPARE(rows.at(13).label, QStringLiteral("SHA-256"));
        // A SHA-256 digest has 32 bytes: 64 hex digits plus 31 separating spaces make 95
        // characters. SHA-1 in the next row has 20 bytes, so 40 + 19 = 59.
        QCOMPARE(rowValue(rows, 13).size(), 95);
        QCOMPARE(rowValue(rows, 14).size(), 59);
        QCOMPARE(rowValue(rows, 14),
                 SslCertificateDialogBase::fingerprint(m_two.digest(QCryptographicHash::Sha1)));
        // Thirty-one pairs followed by a space and one last pair without it, so lower-case digits,
        // other separators and a trailing space all fail.
        QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2} ){31}[0-9A-F]{2}$")).match(rowValue(rows, 13)).hasMatch());
    }

    void trustDialog()
    {
        SslCertMakeTrustDialog dialog(m_two, QStringLiteral("https://s3.example:8443"), nullptr);
        // The title and the question use just the first common name, unlike the detail row, which
        // joins them all.
        const QString first = m_two.subjectInfo(QSslCertificate::CommonName).value(0);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificate: ") + first);
        QStringList texts;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Trust the following certificate: %1?").arg(first)));
        // filter() matches substrings, so the host may sit inside a longer sentence, but it has to
        // appear in exactly one label.
        QVERIFY(texts.filter(QStringLiteral("https://s3.example:8443")).size() == 1);

        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QPushButton* trust = buttons->button(QDialogButtonBox::Ok);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        QCOMPARE(trust->text(), QStringLiteral("&Trust"));
        QVERIFY(cancel->isDefault());
        QVERIFY(!trust->isDefault());
        // An autoDefault button becomes the default one when it gets the focus, so tabbing to
        // Trust would otherwise make it the default in place of Cancel.
        QVERIFY(!trust->autoDefault());

        auto* details = dialog.findChild<QScrollArea*>();
        QPushButton* expand = nullptr;
        // The show/hide button is found by its role, since its text changes with the state and it
        // is not looked up as a standard button.
        for (QPushButton* button : buttons->findChildren<QPushButton*>())
            if (buttons->buttonRole(button) == QDialogButtonBox::HelpRole)
                expand = button;
        QVERIFY(expand);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, 60000));
        // A child of a window that is not shown reports itself as invisible anyway, so this check
        // means something only after the dialog is on screen.
        QVERIFY(!details->isVisible());
        QCOMPARE(expand->text(), QStringLiteral("Show Certificate"));
        const int collapsed = dialog.height();
        expand->click();
        QVERIFY(details->isVisible());
        QCOMPARE(expand->text(), QStringLiteral("Hide Certificate"));
        QVERIFY(dialog.height() > collapsed);
        // Expanding must also raise the minimum size to the new size hint, so that the window
        // cannot be shrunk below its details.
        QCOMPARE(dialog.minimumSize(), dialog.sizeHint());
        expand->click();
        QVERIFY(!details->isVisible());
        QCOMPARE(expand->text(), QStringLiteral("Show Certificate"));
    }

    void trustDialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
        // Return rejects because it presses the default button, which is Cancel.
        QTest::newRow("Return") << "return" << int(QDialog::Rejected);
        QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("Trust") << "trust" << int(QDialog::Accepted);
    }

    void trustDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        SslCertMakeTrustDialog dialog(m_two, QStringLiteral("https://h"), nullptr);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        // exec() blocks, so the input is queued beforehand; the zero timer fires once exec() runs
        // its event loop. The captured references stay valid because the locals outlive that call.
        QTimer::singleShot(0, &dialog, [&]() {
            if (how == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (how == "return")
                QTest::keyClick(&dialog, Qt::Key_Return);
            else if (how == "cancel")
                buttons->button(QDialogButtonBox::Cancel)->click();
            else
                buttons->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), result);
    }

    void certificateWithoutCommonName()
    {
        // This uses the constructor without a host. With no common name the inserted name is
        // empty, so the title keeps its trailing space and the question ends in ": ?".
        SslCertMakeTrustDialog dialog(m_nameless, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificate: "));
        QStringList texts;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Trust the following certificate: ?")));
        const QVector<SslCertificateDialogBase::ContentData> rows = SslCertificateDialogBase::contentRows(m_nameless);
        QCOMPARE(rowValue(rows, 1), QStringLiteral("no value specified"));
        QCOMPARE(rowValue(rows, 3), QStringLiteral("Unit A"));
    }

    // Certificate fields come from the server and are shown as plain text.
    void fieldsAreNeverRichText()
    {
        const QSslCertificate tagged = certificate(QStringLiteral("/CN=<b>evil</b>/O=<img src=x>"));
        QVERIFY(!tagged.isNull());
        SslCertMakeTrustDialog dialog(tagged, QStringLiteral("<i>host</i>"), nullptr);
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // A QLabel left on automatic detection would render such text as markup, so any label
            // containing "<" must be set to plain text. Labels that start with "<span" are exempt,
            // as that prefix occurs in neither the subject nor the host given here.
            if (label->text().contains(QLatin1Char('<')) && !label->text().startsWith(QLatin1String("<span")))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    void infoDialog()
    {
        SslCertInfoDialog dialog(m_two, nullptr);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, 60000));
        // The Cancel button still has to exist here, since the pointer is used directly; it is
        // only hidden.
        QVERIFY(!buttons->button(QDialogButtonBox::Cancel)->isVisible());
        QVERIFY(dialog.findChild<QScrollArea*>()->isVisible());

        SslCertInfoDialog empty(nullptr);
        // setCertificate() reports unparsable data by returning false, and the same dialog must
        // still accept a valid PEM afterwards.
        QVERIFY(!empty.setCertificate("not a certificate"));
        QVERIFY(empty.setCertificate(m_two.toPem()));
    }

private:
    // Set once in initTestCase() and only read afterwards, which saves an RSA key generation for
    // each test.
    QSslCertificate m_two;
    QSslCertificate m_nameless;
};

SKOVEL_TEST_MAIN(TestSslCertificateDialogs)

#include "tst_sslcertificatedialogbase.moc"
