// The name-conflict question: its four answers and their fixed codes, the Tab walk over the
// buttons, and Escape, which does not end it.

#include "GUI/warningdialog.h"

#include "skoveltest.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest>

using NRQ::Skovel::GUI::WarningDialog;

namespace {

// Compares the whole text, because "Replace" is also the start of "Replace All" and "Skip" of
// "Skip All". Returns null when no button matches.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Hands a key press to the box's own key handler, as when no child took it.
class ExposedWarningDialog : public WarningDialog
{
public:
    using WarningDialog::WarningDialog;

    // keyPressEvent() is protected, hence the subclass. Calling it directly bypasses the focused
    // child and Qt's event delivery, so the test sees the box's handler alone; the call is
    // synchronous, so the event can live on the stack.
    void pressKey(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        keyPressEvent(&event);
    }
};

// The order matters: tabWalksTheButtons() expects the focus to move in exactly this sequence,
// while answers() sorts a copy because it checks only which buttons exist.
const QStringList buttonTexts = {QStringLiteral("Replace"), QStringLiteral("Replace All"), QStringLiteral("Skip"),
                                 QStringLiteral("Skip All")};

} // namespace

class TestWarningDialog : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("code");
        // The codes are written as numbers to pin the values callers receive. They equal
        // QMessageBox's Yes (16384), YesToAll (32768), No (65536) and NoToAll (131072), the names
        // the later tests use.
        QTest::newRow("Replace") << "Replace" << 16384;
        QTest::newRow("Replace All") << "Replace All" << 32768;
        QTest::newRow("Skip") << "Skip" << 65536;
        QTest::newRow("Skip All") << "Skip All" << 131072;
    }

    void answers()
    {
        QFETCH(QString, button);
        QFETCH(int, code);
        const QString text = QStringLiteral("<b>report.txt</b> already exists.");
        WarningDialog box(text, nullptr);
        // The name the main window shows, not the program's file name.
        QCOMPARE(box.windowTitle(), QStringLiteral("Pellox Skovel"));
        QCOMPARE(box.text(), text);
        QCOMPARE(box.icon(), QMessageBox::Warning);
        // Qt::Sheet consists of several bits and shares the Window bit with other window types, so
        // the whole mask is compared; a nonzero result would also come from a plain dialog.
        QCOMPARE(box.windowFlags() & Qt::Sheet, Qt::Sheet);
        QStringList texts;
        for (QAbstractButton* each : box.buttons())
            texts << each->text();
        texts.sort();
        QStringList expected = buttonTexts;
        expected.sort();
        QCOMPARE(texts, expected);

        QString focused;
        // Set up before exec(), which blocks until the box is answered. The callback returns false
        // until this box is the active window, since focus and key input depend on that.
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            // The focus is read before the click, because the click itself can move it and ends
            // the box. With no focus widget the string stays empty and the comparison with
            // "Replace" below fails.
            if (QApplication::focusWidget())
                focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text();
            QTest::mouseClick(buttonWithText(&box, button), Qt::LeftButton);
            return true;
        });
        QCOMPARE(box.exec(), code);
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(focused, QStringLiteral("Replace"));
    }

    void escapeDoesNotEndIt()
    {
        WarningDialog box(QStringLiteral("a.txt exists"), nullptr);
        bool stillOpen = false;
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            // Escape goes first to the focused button and then to the box itself, covering both
            // routes by which it could close the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTest::keyClick(&box, Qt::Key_Escape);
            // Lets any close or deferred work caused by the key presses happen before the state is
            // read.
            QCoreApplication::processEvents();
            // The result is kept in a variable and verified after exec(), since QVERIFY returns
            // without a value and cannot be used in a callback that returns bool.
            stillOpen = box.isVisible() && QApplication::activeModalWidget() == &box;
            QTest::mouseClick(buttonWithText(&box, QStringLiteral("Skip")), Qt::LeftButton);
            return true;
        });
        // Skip must be what ended the box: a close by Escape would not give this code together
        // with stillOpen being true.
        QCOMPARE(box.exec(), int(QMessageBox::No));
        QVERIFY(stillOpen);
    }

    // Tab pressed by the user walks Replace, Replace All, Skip, Skip All and back to Replace.
    void tabWalksTheButtons()
    {
        WarningDialog box(QStringLiteral("a.txt exists"), nullptr);
        QStringList visited;
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            // The focus is noted before each Tab, so five rounds record the initial button, the
            // three after it and the wrap back to "Replace".
            for (int i = 0; i < 5; ++i) {
                auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                visited << (focused ? focused->text() : QString());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // The mouse names its button explicitly, so the result does not depend on where the
            // last Tab left the focus.
            QTest::mouseClick(buttonWithText(&box, QStringLiteral("Replace All")), Qt::LeftButton);
            return true;
        });
        QCOMPARE(box.exec(), int(QMessageBox::YesToAll));
        QCOMPARE(visited, QStringList(buttonTexts) << QStringLiteral("Replace"));
    }

    // The box's own handler: from Skip All on to Replace; nothing moves when no button has focus.
    void tabInTheBoxHandler()
    {
        // Shown with show() instead of exec(), so the test keeps control and can call the handler
        // step by step without a ModalAnswer.
        ExposedWarningDialog box(QStringLiteral("a.txt exists"), nullptr);
        box.show();
        // hasFocus() is true only in the active window, so every focus check below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&box, 60000));
        QAbstractButton* replace = buttonWithText(&box, QStringLiteral("Replace"));
        QAbstractButton* skipAll = buttonWithText(&box, QStringLiteral("Skip All"));
        // Starting on the last button makes the first Tab test the wrap-around to Replace, and the
        // second an ordinary step to Replace All.
        skipAll->setFocus(Qt::OtherFocusReason);
        QVERIFY(skipAll->hasFocus());
        box.pressKey(Qt::Key_Tab);
        QVERIFY(replace->hasFocus());
        box.pressKey(Qt::Key_Tab);
        QVERIFY(buttonWithText(&box, QStringLiteral("Replace All"))->hasFocus());

        QApplication::focusWidget()->clearFocus();
        // Clearing the focus may leave no focus widget or a non-button one; either is a valid
        // start for the case where no button has the focus.
        QVERIFY(!QApplication::focusWidget() || !qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
        box.pressKey(Qt::Key_Tab);
        // With no button as a starting point, Tab must not pick one, and the box must stay open.
        for (QAbstractButton* each : box.buttons())
            QVERIFY2(!each->hasFocus(), qPrintable(each->text()));
        QVERIFY(box.isVisible());
    }
};

SKOVEL_TEST_MAIN(TestWarningDialog)
#include "tst_warningdialog.moc"
