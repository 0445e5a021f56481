// test-peers: swift
//
// The signed-link window over an account pane on Swift's s3api, driven as a user, with
// links made by the real operation manager and engine and fetched back by curl: its
// asking state and the expiry editor's bounds (within seven days of opening), the
// expiry the links get, the progress texts (names escaped for the rich-text label),
// the busy state that cannot be closed, the links shown and put on the clipboard, and
// the failure sheet when no link can be made. No link reaches the log.

#include "GUI/Operation/generateurlwindow.h"

#include "Core/Operation/operationmanager.h"
#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudamazons3like.h"

#include "logcapture.h"
#include "peers.h"
#include "sheettestsupport.h"
#include "skoveltest.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QThreadPool>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Operation::GenerateUrlWindow;
namespace Config = NRQ::Cloud::Config;
namespace TypeName = NRQ::Cloud::TypeName;

namespace {

// Fills a bucket on an S3 server with a few objects, shows it in a fake account pane and runs
// GenerateUrlWindow on a selection. initTestCase creates the objects and panes once; the functions
// then choose a selection, open their own window and press its buttons. Signing is done by the
// shared OperationManager, which reports through signUrlStart and signUrlFinished. Those reports
// are counted, and cleanup() waits until the counts agree, so that one function's work does not
// run into the next. Links are read back from the window, checked for their expiry and fetched.
constexpr qint64 Week = 604800;
// The markup, the ampersand and the spaces make this name a test both of escaping in the label and
// of encoding in the link.
const QString MarkupName = QStringLiteral("<b>x</b> & y.txt");

struct Fetched
{
    // Stays 0 when curl did not finish in time or printed no number, so a comparison with 200
    // fails clearly.
    int status = 0;
    QByteArray body;
};

// curl as a client of its own, outside the library; the link goes as one argument.
Fetched fetch(const QString& link)
{
    QProcess curl;
    // -s keeps progress output away, -g makes curl take brackets and braces in the link literally,
    // and --noproxy * goes straight to the server. -w appends a line break and the status code
    // after the body.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--noproxy"),
                                        QStringLiteral("*"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                                        link});
    Fetched result;
    if (!curl.waitForFinished(30000))
        return result;
    const QByteArray out = curl.readAllStandardOutput();
    // Split at the last line break, since the body may contain some of its own. "first
    // object\n200" is cut at index 12, giving that text as the body and 200 as the status.
    const int split = out.lastIndexOf('\n');
    result.status = out.mid(split + 1).toInt();
    result.body = out.left(split);
    return result;
}

// The moment a signature version 4 link stops working: its signing time plus its life.
QDateTime expiryOf(const QString& link)
{
    const QUrlQuery query(QUrl(link).query());
    QDateTime signedAt =
        QDateTime::fromString(query.queryItemValue(QStringLiteral("X-Amz-Date")), QStringLiteral("yyyyMMddTHHmmssZ"));
    // The time is written in UTC but parsed as local time. This changes only the zone and keeps
    // the digits; a conversion would shift the moment by the local offset. Signed at 12:00:00 with
    // a life of 3600, the link ends at 13:00:00 UTC.
    signedAt.setTimeSpec(Qt::UTC);
    return signedAt.addSecs(query.queryItemValue(QStringLiteral("X-Amz-Expires")).toLongLong());
}

// The signature belongs to one link alone, which makes it a good string to search the log for.
QString signatureOf(const QString& link)
{
    return QUrlQuery(QUrl(link).query()).queryItemValue(QStringLiteral("X-Amz-Signature"));
}

} // namespace

class GenerateUrlWindowTest : public QObject
{
    Q_OBJECT

private:
    // Address and keys of the server, filled by initTestCase; account() reads them on each call.
    NrqTestPeers::S3Peer m_s3;
    // Empty until the set-up has a server to work with. cleanupTestCase takes an empty name to
    // mean that there is nothing to remove.
    QString m_bucket;
    std::unique_ptr<SkovelTest::FakeCloudModel> m_cloud;
    std::unique_ptr<SkovelTest::FakeLocalModel> m_local;
    // Holds plain pointers to the two models above. Being declared after them, it is destroyed
    // before them.
    std::unique_ptr<SkovelTest::FakePaneControl> m_panes;
    // Counts generations begun, and m_ends those finished. Both change only in queued slots of
    // this object, so they need no lock.
    int m_generations = 0;
    int m_ends = 0;

    // Built afresh on each call from m_s3 and m_bucket, so both must be set first. Signature
    // version 4 is chosen because expiryOf() and signatureOf() read the query fields of that
    // version.
    QVariantMap account() const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{8d0f3a1c-2b4e-4c6a-9e7f-5a1b2c3d4e5f}")},
                {QStringLiteral("Name"), QStringLiteral("swift s3api")},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, Config::S3::SignatureV4},
                {QStringLiteral("ContainerName"), m_bucket}};
    }

    // A connection of the test's own, apart from the one used for signing, for filling and
    // emptying the bucket. The caller owns it and checks it for null.
    std::unique_ptr<NRQ::Cloud::Api::IConnection> direct() const
    {
        return std::unique_ptr<NRQ::Cloud::Api::IConnection>(NRQ::Cloud::Api::CloudFactory::create(account()));
    }

    // Selects the named objects of the shown folder "links/".
    void select(const QStringList& names)
    {
        // Replaces the earlier selection, which would otherwise remain because the model is shared
        // by all functions.
        m_cloud->selection.clear();
        for (const QString& name : names)
            m_cloud->selection.append(qMakePair(quint64(0), m_cloud->currentPath + name));
    }

    // The three lookups return the first child of their type, so a second editor, check box or
    // label in the window could change what they find.
    static QDateTimeEdit* editor(GenerateUrlWindow& window) { return window.findChild<QDateTimeEdit*>(); }
    static QCheckBox* expiryBox(GenerateUrlWindow& window) { return window.findChild<QCheckBox*>(); }
    static QLabel* label(GenerateUrlWindow& window) { return window.findChild<QLabel*>(); }

    // Waits for the end of the generation: the links shown, or the window closed.
    static bool waitForEnd(GenerateUrlWindow& window)
    {
        // A failure sheet where links were expected is closed, so the wait ends.
        SkovelTest::ModalAnswer failure(SkovelTest::ModalAnswer::pressButton(QMessageBox::Close), 60000);
        // Success and failure end differently: links appear in a text view, or the window
        // disappears. Waiting for either avoids sitting out the full two minutes after a failure.
        QTest::qWaitFor([&window] { return window.findChild<QPlainTextEdit*>() || !window.isVisible(); }, 120000);
        if (window.findChild<QPlainTextEdit*>())
            return true;
        // Prints the captured log lines so that a failed generation can be explained from the test
        // output.
        qWarning().noquote() << NrqTest::LogCapture::matching(QStringLiteral("SKV")).join(QLatin1Char('\n'));
        return false;
    }

    static void open(GenerateUrlWindow& window)
    {
        window.show();
        // Focus and key presses need an active window, so the functions go on only after this.
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
    }

    static QStringList linksShown(GenerateUrlWindow& window)
    {
        auto* view = window.findChild<QPlainTextEdit*>();
        // Two links are shown as "a\n\nb\n\n"; the empty part after the last break is skipped,
        // which leaves 2 entries. Without a view the list is empty.
        return view ? view->toPlainText().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts) : QStringList();
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        // Installed before the first connection is made, so that the search for signatures later
        // covers all that was logged.
        NrqTest::LogCapture::install();
        // A name of its own for each run keeps runs on the same server apart.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-sheets"));
        auto connection = direct();
        QVERIFY(connection);
        // Creating a bucket is offered by the S3 class and not used through the general interface,
        // hence the cast. Being a cast to a reference, it throws if the connection is of another
        // kind.
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
        connection->upload(m_bucket, QStringLiteral("/links/a b.txt"), {}, QByteArray("first object"), QUuid());
        connection->upload(m_bucket, QStringLiteral("/links/") + MarkupName, {}, QByteArray("second object"),
                           QUuid());
        // The trailing slash and empty content make a folder with no file in it, needed by the "an
        // empty folder" row of nothingSigned().
        connection->upload(m_bucket, QStringLiteral("/empty/"), {}, QByteArray(), QUuid());

        // The pane shows links/ inside the bucket, so select() only needs plain file names.
        m_cloud = std::make_unique<SkovelTest::FakeCloudModel>(m_bucket + QStringLiteral("/links/"), account(),
                                                               QUuid::createUuid());
        m_local = std::make_unique<SkovelTest::FakeLocalModel>(QDir::tempPath(), QUuid::createUuid());
        m_panes = std::make_unique<SkovelTest::FakePaneControl>(nullptr, nullptr);
        m_panes->show(0, m_cloud.get());
        m_panes->show(1, m_local.get());
        // Pane 0, the account, is the active one, so the window works on its selection and not on
        // the local folder's.
        m_panes->active = 0;
        // A generation outlives a window that a failed test dropped; the next test waits for it.
        connect(OperationManager::instance(), &OperationManager::signUrlStart, this, [this](const QString& text) {
            // signUrlStart also comes once for each file, so only the listing text marks a new
            // generation. Two files give three signals but add 1 here.
            if (text == QLatin1String("Listing files..."))
                ++m_generations;
        }, Qt::QueuedConnection);
        connect(OperationManager::instance(), &OperationManager::signUrlFinished, this, [this] { ++m_ends; },
                Qt::QueuedConnection);
    }

    // Runs after each function and each data row. Where nothing was generated the counts already
    // agree and it returns at once.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(m_ends, m_generations, 60000); }

    void cleanupTestCase()
    {
        // Work in the thread pool is finished first, and only then is the manager's thread stopped
        // and waited for.
        QThreadPool::globalInstance()->waitForDone();
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        // Without a bucket the set-up stopped early, and there is nothing on the server to delete.
        if (m_bucket.isEmpty())
            return;
        auto connection = direct();
        if (!connection)
            return;
        try {
            QString marker;
            // One page of up to 1000 entries is enough for the three objects uploaded. They are
            // deleted before the bucket, because S3 refuses to remove a bucket that still has
            // content.
            const QJsonArray page = connection->listing(m_bucket, QString(), marker, QString(), 1000).array();
            for (const QJsonValue& entry : page)
                connection->delete_(m_bucket, entry.toObject());
            dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).removeContainers(m_bucket);
        } catch (const NRQ::Exception::Base& error) {
            // A failed clean-up is only reported, so it does not turn passed checks into a
            // failure.
            qWarning() << "clean-up failed:" << error.message();
        }
    }

    void asking()
    {
        // The window reads the clock itself while it is built. Taking the time before and after
        // gives limits between which its value must lie, however long the construction takes.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        GenerateUrlWindow window(nullptr);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(window.windowTitle(), QStringLiteral("URL's"));
        QCOMPARE(label(window)->text(), QStringLiteral("Generate URL's for selected files?"));
        QCOMPARE(expiryBox(window)->text(), QStringLiteral("Expire URL at specified date: "));
        QVERIFY(!expiryBox(window)->isChecked());
        QDateTimeEdit* edit = editor(window);
        QVERIFY(!edit->isEnabled());
        QCOMPARE(edit->displayFormat(), QStringLiteral("dd.MM.yyyy hh:mm"));
        QVERIFY(edit->keyboardTracking());
        // The second allowed below absorbs a fraction lost when times are cut to whole seconds.
        QVERIFY(edit->minimumDateTime() >= before.addSecs(-1) && edit->minimumDateTime() <= after);
        // The same limits moved by a week: the maximum must lie seven days after the opening,
        // again with one second of slack.
        QVERIFY(edit->maximumDateTime() >= before.addSecs(Week - 1) && edit->maximumDateTime() <= after.addSecs(Week));
        // The clock is read for the value and for the maximum.
        QVERIFY(qAbs(edit->dateTime().secsTo(edit->maximumDateTime())) <= 1);
        // The editor sits just above the buttons.
        auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
        // Three items, of which the second is a nested layout that holds the editor as its own
        // second item.
        QCOMPARE(layout->count(), 3);
        QCOMPARE(layout->itemAt(1)->layout()->itemAt(1)->widget(), edit);

        open(window);
        // One click enables the editor and the next disables it again, so the link between box and
        // editor works both ways.
        QTest::mouseClick(expiryBox(window), Qt::LeftButton);
        QVERIFY(edit->isEnabled());
        QTest::mouseClick(expiryBox(window), Qt::LeftButton);
        QVERIFY(!edit->isEnabled());
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Cancel), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    // What the editor makes of a value entered, and what its range check does with a
    // value that reaches it.
    void expiryBounds_data()
    {
        // Chooses the path: false sets the value on the editor, true calls the window's own range
        // check directly.
        QTest::addColumn<bool>("throughCheck");
        QTest::addColumn<bool>("invalid");
        // Seconds counted from the editor's minimum, so -3600 is an hour before the opening and
        // Week + 3600 an hour after the last moment allowed.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("entered inside") << false << false << qint64(86400) << "offset";
        QTest::newRow("entered after the maximum") << false << false << Week + 3600 << "maximum";
        // The editor moves a value to the nearer bound, here the minimum. The window's check
        // behaves differently: the rows below expect the maximum for a value too early as well as
        // for one too late.
        QTest::newRow("entered before the minimum") << false << false << qint64(-3600) << "minimum";
        QTest::newRow("check: inside") << true << false << qint64(86400) << "unchanged";
        QTest::newRow("check: after the maximum") << true << false << Week + 60 << "maximum";
        QTest::newRow("check: before the minimum") << true << false << qint64(-60) << "maximum";
        // The offset is not used in this row, since an invalid QDateTime is passed instead.
        QTest::newRow("check: invalid") << true << true << qint64(0) << "maximum";
    }

    void expiryBounds()
    {
        QFETCH(bool, throughCheck);
        QFETCH(bool, invalid);
        QFETCH(qint64, offset);
        QFETCH(QString, expected);
        GenerateUrlWindow window(nullptr);
        open(window);
        QTest::mouseClick(expiryBox(window), Qt::LeftButton);
        QDateTimeEdit* edit = editor(window);
        const QDateTime minimum = edit->minimumDateTime();
        const QDateTime maximum = edit->maximumDateTime();
        const QDateTime entered = minimum.addSecs(offset);
        if (throughCheck) {
            // A known value in the middle, equal to neither bound, so that "unchanged" and
            // "maximum" can be told apart afterwards.
            edit->setDateTime(minimum.addSecs(3600));
            const QDateTime value = invalid ? QDateTime() : entered;
            // The editor limits values itself, so the check is called by name to let one outside
            // the range reach it. The name is resolved at run time; the QVERIFY fails if no slot
            // with this name and argument exists.
            QVERIFY(QMetaObject::invokeMethod(&window, "checkDateTime", Q_ARG(QDateTime, value)));
        } else {
            edit->setDateTime(entered);
        }
        if (expected == QLatin1String("offset"))
            QCOMPARE(edit->dateTime(), entered);
        else if (expected == QLatin1String("maximum"))
            QCOMPARE(edit->dateTime(), maximum);
        else if (expected == QLatin1String("minimum"))
            QCOMPARE(edit->dateTime(), minimum);
        else
            QCOMPARE(edit->dateTime(), minimum.addSecs(3600));
        // The rule behind every row: whatever comes in, the editor ends inside its range.
        QVERIFY(edit->dateTime() >= minimum && edit->dateTime() <= maximum);
    }

    // Typed by the user: the editor refuses a date outside its range and keeps the value it had.
    void typedExpiry_data()
    {
        QTest::addColumn<int>("section");
        // Added to the year when the year section is typed, but typed as it stands for the hour,
        // so 12 means twelve o'clock and not twelve hours later.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a year before the minimum") << int(QDateTimeEdit::YearSection) << -1 << false;
        QTest::newRow("a year after the maximum") << int(QDateTimeEdit::YearSection) << 1 << false;
        QTest::newRow("an hour inside") << int(QDateTimeEdit::HourSection) << 12 << true;
    }

    void typedExpiry()
    {
        QFETCH(int, section);
        QFETCH(int, change);
        QFETCH(bool, taken);
        GenerateUrlWindow window(nullptr);
        open(window);
        QTest::mouseClick(expiryBox(window), Qt::LeftButton);
        QDateTimeEdit* edit = editor(window);
        // The middle of the range: any hour of that day is inside it.
        const QDateTime middle = edit->minimumDateTime().addSecs(Week / 2);
        edit->setDateTime(middle);
        edit->setFocus();
        // With the section selected, the typed digits replace it and leave the others alone.
        edit->setSelectedSection(QDateTimeEdit::Section(section));
        const QString typed = section == QDateTimeEdit::YearSection ? QString::number(middle.date().year() + change)
                                                                     : QString::number(change);
        QTest::keyClicks(edit, typed);
        // Return ends the input, at which point an unacceptable text gives way to the last good
        // value.
        QTest::keyClick(edit, Qt::Key_Return);
        QDateTime expected = middle;
        // Only the hour may differ; minutes, seconds and milliseconds are carried over because the
        // comparison covers the full value.
        if (taken)
            expected.setTime(QTime(change, middle.time().minute(), middle.time().second(), middle.time().msec()));
        QCOMPARE(edit->dateTime(), expected);
        QVERIFY(edit->dateTime() >= edit->minimumDateTime() && edit->dateTime() <= edit->maximumDateTime());
    }

    void linkExpiry_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<qint64>("offset");
        // True when the link must end at the value entered, false when it must get the maximum in
        // spite of it.
        QTest::addColumn<bool>("chosen");
        QTest::newRow("box not ticked, another value entered") << false << qint64(86400) << false;
        QTest::newRow("box ticked, one day") << true << qint64(86400) << true;
        // The minimum is the opening moment, which is already past when the link is signed. It
        // cannot serve as an expiry, so the maximum is expected.
        QTest::newRow("box ticked, the opening moment") << true << qint64(0) << false;
    }

    void linkExpiry()
    {
        QFETCH(bool, ticked);
        QFETCH(qint64, offset);
        QFETCH(bool, chosen);
        select({QStringLiteral("a b.txt")});
        GenerateUrlWindow window(nullptr);
        open(window);
        QDateTimeEdit* edit = editor(window);
        // Read before the generation, because the editor is out of use afterwards.
        const QDateTime maximum = edit->maximumDateTime();
        const QDateTime wanted = edit->minimumDateTime().addSecs(offset);
        QTest::mouseClick(expiryBox(window), Qt::LeftButton);
        edit->setDateTime(wanted);
        // The value was entered while the box was ticked and the box is cleared afterwards. The
        // editor still holds that value, so the window has to look at the box and not only at the
        // editor.
        if (!ticked)
            QTest::mouseClick(expiryBox(window), Qt::LeftButton);
        QCOMPARE(expiryBox(window)->isChecked(), ticked);
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(waitForEnd(window));
        const QStringList links = linksShown(window);
        QCOMPARE(links.size(), 1);
        const QDateTime expected = chosen ? wanted : maximum;
        // Positive when the link ends earlier than expected. One second either way is allowed,
        // since a link's life is given in whole seconds from its signing time.
        const qint64 gap = expiryOf(links.first()).secsTo(expected.toUTC());
        QVERIFY2(gap >= -1 && gap <= 1, qPrintable(QString::number(gap)));
        // The fetch shows that the server accepts the link, which reading its query alone could
        // not.
        const Fetched fetched = fetch(links.first());
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, QByteArray("first object"));
    }

    void twoFilesProgressAndLinks()
    {
        select({QStringLiteral("a b.txt"), MarkupName});
        NrqTest::LogCapture::clear();
        GenerateUrlWindow window(nullptr);
        open(window);
        // Shared with the slot, which copies the pointer, so the list stays valid for as long as
        // the connection exists.
        const auto texts = std::make_shared<QStringList>();
        // Connected after the window's own connection, so the label already shows the text;
        // the window is the context, so the call goes with it.
        connect(OperationManager::instance(), &OperationManager::signUrlStart, &window,
                [texts, &window] { *texts << label(window)->text(); }, Qt::QueuedConnection);
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Ok), Qt::LeftButton);

        // Generating: nothing closes the window until the manager reports the end.
        QPushButton* ok = SheetTest::button(window, QDialogButtonBox::Ok);
        QPushButton* cancel = SheetTest::button(window, QDialogButtonBox::Cancel);
        // Read straight after the click, with no wait in between, so the label still has its first
        // text and not yet one of the manager's reports.
        QCOMPARE(label(window)->text(), QStringLiteral("Generate URL's..."));
        QVERIFY(!ok->isVisible());
        // Ok is hidden but already has its new text; the same button later copies the links.
        QCOMPARE(ok->text(), QStringLiteral("Copy to clipboard"));
        QVERIFY(!cancel->isEnabled());
        QVERIFY(!expiryBox(window)->isEnabled());
        QVERIFY(!editor(window)->isEnabled());
        auto* busy = window.findChild<QProgressBar*>();
        QVERIFY(busy && !busy->isHidden());
        // A minimum and maximum both 0 make QProgressBar show a moving bar without a percentage.
        QCOMPARE(busy->minimum(), 0);
        QCOMPARE(busy->maximum(), 0);
        // Escape normally rejects a QDialog. It is sent to the window and to the button, and
        // neither may close it while links are being made.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::keyClick(cancel, Qt::Key_Escape);
        QVERIFY(window.isVisible());

        QVERIFY(waitForEnd(window));
        QVERIFY(window.isVisible());
        // One text for the listing and one for each of the two files.
        QCOMPARE(texts->size(), 3);
        QCOMPARE(texts->at(0), QStringLiteral("Listing files..."));
        // Sorted because the files may be reported in either order. Once escaped, MarkupName
        // starts with "&", which comes before "a", so it is expected first.
        QStringList names = texts->mid(1);
        std::sort(names.begin(), names.end());
        QVERIFY2(names.at(0).startsWith(QStringLiteral("Generate URL's ")), qPrintable(names.at(0)));
        QVERIFY2(names.at(0).endsWith(MarkupName.toHtmlEscaped()), qPrintable(names.at(0)));
        QVERIFY2(names.at(1).startsWith(QStringLiteral("Generate URL's ")), qPrintable(names.at(1)));
        QVERIFY2(names.at(1).endsWith(QStringLiteral("a b.txt")), qPrintable(names.at(1)));

        // Shown: the links, each followed by an empty line, in the manager's order.
        auto* view = window.findChild<QPlainTextEdit*>();
        const QList<QString> urls = OperationManager::instance()->urls();
        QCOMPARE(urls.size(), 2);
        // Compared with the manager's own list, so a reordered or shortened link would show. The
        // last link is followed by an empty line as well.
        QCOMPARE(view->toPlainText(), urls.at(0) + QStringLiteral("\n\n") + urls.at(1) + QStringLiteral("\n\n"));
        QVERIFY(view->isReadOnly());
        QCOMPARE(view->minimumHeight(), 200);
        QCOMPARE(label(window)->text(), QStringLiteral("URL's:"));
        QVERIFY(ok->isVisible());
        // The Cancel button is kept under a new text, which is why closing gives Rejected at the
        // end.
        QCOMPARE(cancel->text(), QStringLiteral("Close"));
        QVERIFY(cancel->isEnabled());
        QVERIFY(busy->isHidden());
        QVERIFY(editor(window)->isHidden());
        QVERIFY(expiryBox(window)->isHidden());
        QCOMPARE(window.layout()->contentsMargins(), QMargins(0, 10, 0, 0));
        QCOMPARE(window.layout()->spacing(), 0);

        QList<QByteArray> bodies;
        for (const QString& url : urls) {
            const Fetched fetched = fetch(url);
            QCOMPARE(fetched.status, 200);
            bodies << fetched.body;
            // Whoever reads the logs must not get a link.
            QVERIFY(!signatureOf(url).isEmpty());
            QVERIFY(NrqTest::LogCapture::matching(signatureOf(url)).isEmpty());
        }
        // The order of the links is not fixed here, so the contents are sorted before they are
        // compared.
        std::sort(bodies.begin(), bodies.end());
        QCOMPARE(bodies, (QList<QByteArray>{"first object", "second object"}));

        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void copyToClipboard()
    {
        select({QStringLiteral("a b.txt")});
        // Known old content, so a copy that did nothing could not pass because of text from an
        // earlier function.
        QApplication::clipboard()->setText(QStringLiteral("left over"));
        GenerateUrlWindow window(nullptr);
        open(window);
        QPushButton* ok = SheetTest::button(window, QDialogButtonBox::Ok);
        // This first click on Ok starts the generation. The same button copies once the links are
        // shown.
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(waitForEnd(window));
        const QString text = window.findChild<QPlainTextEdit*>()->toPlainText();
        QCOMPARE(linksShown(window).size(), 1);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), text);
        // A second copy must give the same text, neither doubled nor emptied, and the window stays
        // open throughout.
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), text);
        QVERIFY(window.isVisible());
        // trimmed() removes the empty line after the link, which would otherwise be part of the
        // address given to curl.
        QCOMPARE(fetch(QApplication::clipboard()->text().trimmed()).body, QByteArray("first object"));
    }

    void nothingSigned_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("nothing selected") << QStringList();
        QTest::newRow("an empty folder") << QStringList{"../empty/"};
        // The name is selected in the pane but was never uploaded, so the server has nothing to
        // sign.
        QTest::newRow("a missing object") << QStringList{"none.txt"};
    }

    void nothingSigned()
    {
        QFETCH(QStringList, selected);
        m_cloud->selection.clear();
        // The paths are built here because one row leaves links/. "../empty/" loses its first
        // three characters and becomes empty/ in the bucket, while "none.txt" is placed under
        // links/.
        for (const QString& path : selected)
            m_cloud->selection.append(qMakePair(
                quint64(0), path.startsWith(QLatin1String("../")) ? m_bucket + QLatin1Char('/') + path.mid(3)
                                                                   : m_bucket + QStringLiteral("/links/") + path));
        GenerateUrlWindow window(nullptr);
        open(window);
        QString text;
        bool sheet = false;
        // Installed before Ok is pressed. Modal widgets that are not a message box with a Close
        // button are declined.
        SkovelTest::ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || !box->button(QMessageBox::Close))
                return false;
            text = box->text();
            // Gathered into one flag, because QVERIFY returns without a value and so cannot stand
            // in a callback that returns bool. It is read before the click, while the box is still
            // open.
            sheet = box->windowFlags().testFlag(Qt::Sheet) && box->parentWidget() == &window
                    && box->icon() == QMessageBox::Critical && box->buttons().size() == 1;
            box->button(QMessageBox::Close)->click();
            return true;
        });
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Ok), Qt::LeftButton);
        // The window closes by itself once the sheet has been answered; the test does not close
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(text, QStringLiteral("<span style = 'font-weight: normal'>URL's can't be generated.</span>"));
        QVERIFY(sheet);
        QVERIFY(!window.findChild<QPlainTextEdit*>());
        // No modal widget may be left behind, as it would block the windows of later functions.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

SKOVEL_TEST_MAIN(GenerateUrlWindowTest)
#include "tst_generateurlwindow.moc"
