// The error box: the details toggle, Close and Escape, and the link that runs the diagnostic
// window above the box.

#include "GUI/Errors/errorinfo.h"

#include "labellink.h"
#include "skoveltest.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using NRQ::Skovel::GUI::Errors::ErrorInfo;

namespace {

// Exercises the error box through its visible widgets: what it shows at first, how the details
// toggle, and how it closes. Buttons and the link are found by their text, so the tests depend on
// captions and not on member names. Modal runs follow one pattern: a ModalAnswer is set up first,
// exec then blocks, and the handler acts on the box from inside that run. The diagnostic window
// comes from a replaceable factory, which lets a plain dialog stand in and be closed by a second
// handler.
QPushButton* buttonWithText(QWidget* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The link is the label whose text holds an href, which tells it apart from the message label.
// Gives null when there is none.
QLabel* linkLabel(QWidget* box)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("href")))
            return label;
    }
    return nullptr;
}

} // namespace

class TestErrorInfo : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // The factory is set through a static call and outlives a single box. The one installed
        // below captures a local variable by reference, so it must not stay in place after its
        // test.
        ErrorInfo::setDiagnosticWindowFactory(ErrorInfo::DiagnosticWindowFactory());
    }

    void layout()
    {
        ErrorInfo box(QStringLiteral("Connection failed"), QStringLiteral("HTTP 403"), nullptr);
        QCOMPARE(box.windowTitle(), QStringLiteral("Vantix Skovel"));
        // Qt::Sheet combines its own bit with the Window bit. Comparing the masked value with the
        // whole constant demands both, whereas a test for non-zero would pass for any window.
        QCOMPARE(box.windowFlags() & Qt::Sheet, Qt::Sheet);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("Connection failed"));
        QVERIFY(buttonWithText(&box, QStringLiteral("Details >>")));
        QVERIFY(buttonWithText(&box, QStringLiteral("Close")));
        QCOMPARE(linkLabel(&box)->text(), QStringLiteral("<a href=open><small>View diagnostic information</small></a>"));
        QCOMPARE(box.findChild<QTextEdit*>()->toPlainText(), QStringLiteral("HTTP 403"));
        QVERIFY(box.findChild<QTextEdit*>()->isReadOnly());
    }

    void detailsToggle_data()
    {
        QTest::addColumn<QString>("details");
        QTest::newRow("text") << "The server answered 403 Forbidden.";
        // Empty details must not disable the toggle: the view still opens, just with nothing in
        // it.
        QTest::newRow("empty") << "";
    }

    void detailsToggle()
    {
        QFETCH(QString, details);
        ErrorInfo box(QStringLiteral("Connection failed"), details, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, 60000));
        auto* view = box.findChild<QTextEdit*>();
        QLabel* link = linkLabel(&box);
        QPushButton* toggle = buttonWithText(&box, QStringLiteral("Details >>"));
        QVERIFY(!view->isVisible());
        QVERIFY(!link->isVisible());

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(view->isVisible());
        QVERIFY(link->isVisible());
        QCOMPARE(view->toPlainText(), details);
        // The caption stays the same in both states, so it cannot be used to tell whether the
        // details are open.
        QCOMPARE(toggle->text(), QStringLiteral("Details >>"));

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!view->isVisible());
        QVERIFY(!link->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("Details >>"));
    }

    void closeAndEscapeReject_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }

    void closeAndEscapeReject()
    {
        QFETCH(bool, escape);
        ErrorInfo box(QStringLiteral("Connection failed"), QString(), nullptr);
        // exec does not return until the box closes, so whatever closes it has to be arranged
        // beforehand. The handler declines with false until the box is the active window, and
        // returns true once it has acted.
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            if (escape)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                QTest::mouseClick(buttonWithText(&box, QStringLiteral("Close")), Qt::LeftButton);
            return true;
        });
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QCOMPARE(answer.answered(), 1);
    }

    void linkOpensTheDiagnosticWindow()
    {
        QPointer<QDialog> diagnostic;
        ErrorInfo::setDiagnosticWindowFactory([&](QWidget* parent) {
            // Parented to the box, the dialog is deleted with it. The QPointer turns null on
            // deletion, so the final checks can tell whether the dialog still exists.
            diagnostic = new QDialog(parent);
            diagnostic->setObjectName(QStringLiteral("diagnostic"));
            return diagnostic.data();
        });
        ErrorInfo box(QStringLiteral("Connection failed"), QStringLiteral("details"), nullptr);

        bool diagnosticAbove = false;
        SkovelTest::ModalAnswer closeDiagnostic([&](QWidget* widget) {
            if (widget->objectName() != QLatin1String("diagnostic"))
                return false;
            // The result is stored and checked after exec, because the QtTest check macros are
            // written for functions that return nothing and this lambda returns a bool.
            diagnosticAbove = widget->parentWidget() == &box && box.isVisible();
            QTest::keyClick(widget, Qt::Key_Escape);
            return true;
        });
        bool boxStayedOpen = false;
        // The two handlers nest. This one opens the details, since the link is hidden until then,
        // and clicks the link; the diagnostic window then runs and the other handler closes it
        // with Escape. Control comes back here after that, with the box expected to be visible and
        // the active modal widget again, and only then is Close clicked.
        SkovelTest::ModalAnswer useBox([&](QWidget* widget) {
            if (widget != &box || !box.isActiveWindow())
                return false;
            QTest::mouseClick(buttonWithText(&box, QStringLiteral("Details >>")), Qt::LeftButton);
            SkovelTest::clickLabelLink(linkLabel(&box));
            boxStayedOpen = box.isVisible() && QApplication::activeModalWidget() == &box;
            QTest::mouseClick(buttonWithText(&box, QStringLiteral("Close")), Qt::LeftButton);
            return true;
        });
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QCOMPARE(closeDiagnostic.answered(), 1);
        QVERIFY(diagnosticAbove);
        QVERIFY(boxStayedOpen);
        // The window stays a child of the box until the box goes.
        QVERIFY(diagnostic);
        QCOMPARE(diagnostic->parent(), &box);
    }
};

SKOVEL_TEST_MAIN(TestErrorInfo)
#include "tst_errorinfo.moc"
