// The titles of the windows and boxes a user opens from the main window, as the X server
// holds them for the window manager: the product's display name, or the window's own
// title, never the program's file name (which Qt puts in for an empty title) and nothing
// appended to it. Opened as a user does: the transfer queue from the toolbar's queue
// button, the history from its menu entry (with the box shown while it loads), the
// signed-link window from the file menu over an account on Swift's s3api, and its box when
// no link can be made.
// test-peers: swift xvfb

#include "../Core/Operation/uploadtestsupport.h"

#include "Core/Operation/queueoperationmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/editioninfo.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Operation/generateurlwindow.h"
#include "GUI/Queue/queuewindow.h"
#include "GUI/Report/reportdialog.h"
#include "GUI/Toolbar/queuebutton.h"

#include "mainwindowdriver.h"
#include "peers.h"
#include "x11title.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::GUI::Menu::OperationMenu;

namespace {

// A top-level window as it was shown: its class then, its title and what the X server
// held for it when it went.
struct Shown
{
    const QObject* widget = nullptr;
    QString className;
    quintptr window = 0;
    QString title;
    QString serverTitle;
};

// Records every window and box shown while it lives.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }

    QList<Shown> all;

    /// The last one of that class; none when none was shown.
    Shown last(const QString& className) const
    {
        for (int i = all.size() - 1; i >= 0; --i) {
            if (all.at(i).className == className)
                return all.at(i);
        }
        return Shown();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            return false;
        if (event->type() == QEvent::Show) {
            // The class is read now: a box that goes in its destructor is only a QDialog then.
            all.append({widget, QString::fromLatin1(widget->metaObject()->className()), widget->internalWinId(),
                        QString(), QString()});
        } else if (event->type() == QEvent::Hide) {
            for (int i = all.size() - 1; i >= 0; --i) {
                if (all.at(i).widget == widget && all.at(i).serverTitle.isNull()) {
                    all[i].title = widget->windowTitle();
                    // The native window is still there while it is hidden.
                    all[i].serverTitle = SkovelTest::x11WindowTitle(all.at(i).window);
                    break;
                }
            }
        }
        return false;
    }
};

QPushButton* buttonNamed(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

void clickLater(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

} // namespace

class TestWindowTitles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_folder;
    QUuid m_account;
    QString m_bucket;

    // The queue button, enabled once a transfer is queued; its window closed again. The
    // queue's end refreshes the panes (their selections go, the account is listed again):
    // that is over before the next row.
    void openQueue()
    {
        const QUuid item = QUuid::createUuid();
        QueueOperationManager* queue = QueueOperationManager::instance();
        queue->addItem(m_folder.filePath(QStringLiteral("file.txt")), item, 4, 1, false);
        emit queue->updateModel();
        auto* button = m_window->findChild<NRQ::Skovel::GUI::MAC::QueueButton*>();
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
        QString failure;
        QVERIFY2(activate(m_window.get(), &failure), qPrintable(failure));
        SkovelTest::ModalAnswer close(
            [](QWidget* widget) {
                auto* window = qobject_cast<NRQ::Skovel::GUI::Queue::QueueWindow*>(widget);
                QPushButton* button = window ? window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)
                                             : nullptr;
                if (button)
                    clickLater(button);
                return button != nullptr;
            },
            60000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(close.answered(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QueueEndRefresh refresh;
        queue->finishItem(item);
        const QString notOver = refresh.wait(pane(*m_window, 1));
        QVERIFY2(notOver.isEmpty(), qPrintable(notOver));
    }

    // History, from the window menu; closed again.
    void openHistory()
    {
        QAction* action = m_window->findChild<QAction*>(QStringLiteral("historyAction"));
        QVERIFY(action);
        QString failure;
        QVERIFY2(activate(m_window.get(), &failure), qPrintable(failure));
        // The history is read before it shows: armed for as long as the other waits.
        SkovelTest::ModalAnswer close(
            [](QWidget* widget) {
                auto* history = qobject_cast<NRQ::Skovel::GUI::Report::ReportDialog*>(widget);
                QPushButton* button = history ? buttonNamed(history, QStringLiteral("Close")) : nullptr;
                if (button)
                    clickLater(button);
                return button != nullptr;
            },
            60000);
        action->trigger();
        QCOMPARE(close.answered(), 1);
    }

    // Web URL of the file menu for the row selected in the account pane. With confirm,
    // Ok starts the links and the box that none could be made is closed; else Cancel.
    void openLinks(const QString& row, bool confirm)
    {
        // The action follows the selection: the row listed, clicked and selected first.
        QString notSelected;
        QVERIFY2(clickRow(pane(*m_window, 1), row, 60000, &notSelected), qPrintable(notSelected));
        QAction* webUrl = OperationMenu::instance()->action(OperationMenu::WebUrl);
        QTRY_VERIFY_WITH_TIMEOUT(webUrl->isEnabled(), 60000);
        QVERIFY(rowSelected(pane(*m_window, 1), row));
        SkovelTest::ModalAnswer answer(
            [confirm](QWidget* widget) {
                auto* links = qobject_cast<NRQ::Skovel::GUI::Operation::GenerateUrlWindow*>(widget);
                if (!links)
                    return false;
                clickLater(links->findChild<QDialogButtonBox*>()->button(confirm ? QDialogButtonBox::Ok
                                                                                 : QDialogButtonBox::Cancel));
                return true;
            },
            60000);
        SkovelTest::ModalAnswer failure(SkovelTest::ModalAnswer::pressButton(QMessageBox::Close), 60000);
        webUrl->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(answer.answered(), 1, 60000);
        if (confirm)
            QTRY_COMPARE_WITH_TIMEOUT(failure.answered(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_folder.isValid());
        NRQ_REQUIRE_S3(peer);
        // The account's bucket: a file to link and a folder with nothing to link.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvtitles"));
        m_account = QUuid::createUuid();
        const QVariantMap config = UploadTest::s3Account(peer, m_bucket, m_account.toString());
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        QVERIFY(cloud && cloud->createContainers(QJsonObject{{"name", m_bucket}}));
        connection->upload(m_bucket, QStringLiteral("/file.txt"), {}, QByteArray("link"), QUuid());
        connection->upload(m_bucket, QStringLiteral("/empty/"), {}, QByteArray(), QUuid());
        QJsonObject record = QJsonObject::fromVariantMap(config);
        record.remove(QStringLiteral("ContainerName"));
        record.insert(QStringLiteral("DefaultPath"), m_bucket + QLatin1Char('/'));
        QVERIFY(NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(record)));
        QVERIFY(QDir().mkpath(m_folder.filePath(QStringLiteral("local"))));

        m_window = start();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 60000));
        QString failure;
        const QUuid volume = rootVolume(*m_window, &failure);
        QVERIFY2(!volume.isNull(), qPrintable(failure));
        QVERIFY2(showBoth(*m_window, volume, m_folder.filePath(QStringLiteral("local")), m_account,
                          m_bucket + QLatin1Char('/'), &failure),
                 qPrintable(failure));
    }

    void cleanupTestCase() { finish(m_window); }

    void titled_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("title");
        const QString product = NRQ::Skovel::Core::EditionInfo().displayName();
        QTest::newRow("transfer queue") << "queue" << "NRQ::Skovel::GUI::Queue::QueueWindow" << product;
        QTest::newRow("history") << "history" << "NRQ::Skovel::GUI::Report::ReportDialog" << product;
        QTest::newRow("history loading") << "history" << "NRQ::Skovel::GUI::Report::LoadHistoryDialog" << product;
        QTest::newRow("signed links") << "links" << "NRQ::Skovel::GUI::Operation::GenerateUrlWindow" << "URL's";
        QTest::newRow("no link made") << "no link" << "QMessageBox" << product;
    }

    void titled()
    {
        QFETCH(QString, opened);
        QFETCH(QString, className);
        QFETCH(QString, title);
        ShownWindows shown;
        if (opened == QLatin1String("queue"))
            openQueue();
        else if (opened == QLatin1String("history"))
            openHistory();
        else
            openLinks(opened == QLatin1String("links") ? QStringLiteral("file.txt") : QStringLiteral("empty"),
                      opened == QLatin1String("no link"));
        if (QTest::currentTestFailed())
            return;
        const Shown window = shown.last(className);
        QVERIFY2(window.widget, qPrintable(QStringLiteral("no %1 was shown").arg(className)));
        QCOMPARE(window.title, title);
        QCOMPARE(window.serverTitle, title);
    }
};

SKOVEL_TEST_MAIN(TestWindowTitles)

#include "tst_windowtitles.moc"
