// The new-folder window over a local pane, driven as a user: Ok is enabled only for a
// name that makes one folder level (no "/" anywhere, not "." or "..", no NUL, not blank);
// Ok makes the folder in the active pane's folder with the name as typed, blanks kept;
// Cancel, and Return while the name is refused, make nothing.

#include "GUI/Operation/newfolderwindow.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include "sheettestsupport.h"
#include "skoveltest.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <algorithm>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Operation::NewFolderWindow;

namespace {

// Types the name as a user does; what the key table cannot type (NUL, non-ASCII) is pasted.
void enter(QLineEdit* field, const QString& name)
{
    // Typable means 0x20 to 0x7e. One character outside sends the whole name through insert(); an
    // empty name counts as typable and sends no keys.
    const bool typable =
        std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (!typable)
        field->insert(name);
    else
        QTest::keyClicks(field, name);
}

} // namespace

// Drives the window in two ways: shown without blocking where the test itself types and clicks,
// and through exec() with a prepared answer where a folder is really made. The name rules are
// checked by the state of Ok, and refused names also by pressing Return. Creation is followed from
// the createFolder signal to the folder on disk, which appears later and is therefore polled.
class NewFolderWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void layout()
    {
        SheetTest::LocalPanes panes;
        NewFolderWindow window(nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("New folder"));
        QCOMPARE(window.windowModality(), Qt::WindowModal);
        QCOMPARE(window.minimumWidth(), 400);
        QCOMPARE(window.maximumWidth(), 400);
        QVERIFY(window.findChild<QLabel*>()->text() == QStringLiteral("New folder name:"));
        // The field starts empty, and an empty name is refused, so Ok must be disabled before any
        // input.
        QVERIFY(!SheetTest::button(window, QDialogButtonBox::Ok)->isEnabled());
    }

    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   " << false;
        QTest::newRow("leading slash") << "/trip" << false;
        QTest::newRow("blank then slash") << " /trip" << false;
        QTest::newRow("slash inside") << "trip/day" << false;
        QTest::newRow("trailing slash") << "trip/" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        // Blanks do not rescue a refused name: " .. " fails just as ".." does, although "  trip "
        // passes with its blanks.
        QTest::newRow("dot dot with blanks") << " .. " << false;
        // The NUL is below 0x20, so enter() pastes this row instead of typing it.
        QTest::newRow("NUL") << QStringLiteral("tr") + QChar(0) + QStringLiteral("ip") << false;
        QTest::newRow("plain") << "trip" << true;
        QTest::newRow("blanks around") << "  trip " << true;
        // Only a name that is wholly one or two dots is refused; a third dot or further letters
        // make it valid.
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("hidden") << ".trip" << true;
        QTest::newRow("markup and backslash") << "<b>a<b>\\b & c" << true;
        QTest::newRow("non-ASCII") << QStringLiteral("Reise \u00e4\u00f6 \u65c5") << true;
    }

    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        SheetTest::LocalPanes panes;
        NewFolderWindow window(nullptr);
        QSignalSpy sent(&window, &NewFolderWindow::createFolder);
        window.show();
        // Key focus needs an active window, so typing waits for activation.
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        auto* field = window.findChild<QLineEdit*>();
        field->setFocus();
        enter(field, name);
        // Proves the field kept the exact name, NUL and blanks included; otherwise the next check
        // would judge a different name.
        QCOMPARE(field->text(), name);
        QCOMPARE(SheetTest::button(window, QDialogButtonBox::Ok)->isEnabled(), accepted);
        // Accepted names stop here, because Return would start a real creation, which
        // okMakesTheFolderAsTyped() covers.
        if (accepted)
            return;
        // Return in the field must not make a refused folder either.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QVERIFY(window.isVisible());
        QVERIFY(panes.entries(panes.source).isEmpty());
    }

    void okMakesTheFolderAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        // These names are sent with keyClicks() directly, not through enter(), so they must stay
        // printable ASCII.
        QTest::newRow("plain") << "trip";
        QTest::newRow("blanks around") << " trip  ";
        QTest::newRow("markup") << "<b>x<b> & y";
    }

    void okMakesTheFolderAsTyped()
    {
        QFETCH(QString, name);
        SheetTest::LocalPanes panes;
        NewFolderWindow window(nullptr);
        QString sentName;
        // The direct connection runs the lambda during the emission, and it copies the name out at
        // once, so the test never keeps the Data pointer.
        connect(&window, &NewFolderWindow::createFolder, this,
                [&sentName](Data* data) { sentName = data->newFolderName(); }, Qt::DirectConnection);
        SkovelTest::ModalAnswer answer([&window, name](QWidget* modal) {
            if (modal != &window)
                return false;
            auto* field = window.findChild<QLineEdit*>();
            field->setFocus();
            QTest::keyClicks(field, name);
            QTest::keyClick(field, Qt::Key_Return);
            return true;
        });
        // exec() returns Rejected even though the folder is made, unlike the move sheet's Ok.
        // Success therefore has to be read from the signal and the disk, not from this code.
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(sentName, name);
        // Comparing with a one-entry list also catches a trimmed name or a second folder.
        QTRY_COMPARE_WITH_TIMEOUT(panes.entries(panes.source), QStringList{name}, 30000);
        // The listing was compared by name alone; this tells a folder from a file.
        QVERIFY(QFileInfo(panes.source + QLatin1Char('/') + name).isDir());
        QVERIFY(panes.entries(panes.target).isEmpty());
    }

    void cancelMakesNothing()
    {
        SheetTest::LocalPanes panes;
        NewFolderWindow window(nullptr);
        QSignalSpy sent(&window, &NewFolderWindow::createFolder);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        // "trip" is a valid name, so it is Cancel and not the name rules that prevents the folder.
        QTest::keyClicks(window.findChild<QLineEdit*>(), QStringLiteral("trip"));
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Cancel), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(sent.count(), 0);
        QVERIFY(SheetTest::nothingQueued());
        QVERIFY(panes.entries(panes.source).isEmpty());
    }
};

SKOVEL_TEST_MAIN(NewFolderWindowTest)
#include "tst_newfolderwindow.moc"
