// The choice of toolbar by the macOS version, the accent colour the progress bars take
// and the toolbar pictures.

#include "GUI/Toolbar/classictoolbar.h"
#include "GUI/Platform/controltint.h"
#include "GUI/Toolbar/mactoolbar.h"
#include "GUI/Toolbar/toolbarfactory.h"
#include "GUI/Toolbar/toolbarimage.h"

#include "fakepanes.h"
#include "skoveltest.h"

#include <QApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace NRQ::Skovel::GUI;

// Asks the toolbar factory for a toolbar by version number and tells from the concrete class which
// kind came back, then compares the accent colour name with the application palette and looks at
// the toolbar icons. Functions ending in _data fill the rows, and QtTest runs the matching test
// once for each row. Two bare panes and a control built over them belong to the test object, so
// they stay in place while the tests run.
class FakePane : public QObject
{
    Q_OBJECT

signals:
    void meActive();
    void isNavigation(bool enabled, int direction);
    void onNavigation(int direction);

public slots:
    void updateView() {}
};

class ToolBarFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("classic");
        // The number is the minor version plus two, so 10.8 is 10 and 10.9 is 11; the rows at 9
        // and 12 pin both ends of the classic range.
        QTest::newRow("10.7") << 9 << false;
        QTest::newRow("10.8") << 10 << true;
        QTest::newRow("10.9") << 11 << true;
        QTest::newRow("10.10") << 12 << false;
        QTest::newRow("10.14") << 16 << false;
        QTest::newRow("no macOS") << 0xffff << false;
    }

    void choice()
    {
        QFETCH(int, version);
        QFETCH(bool, classic);
        QCOMPARE(usesClassicToolBar(version), classic);
        std::unique_ptr<ToolBarBase> toolBar = createToolBar(version);
        QVERIFY(toolBar);
        // Without a parent, the unique_ptr is the toolbar's sole owner.
        QVERIFY(!toolBar->parent());
        QCOMPARE(dynamic_cast<Classic::ToolBar*>(toolBar.get()) != nullptr, classic);
        QCOMPARE(dynamic_cast<MAC::ToolBar*>(toolBar.get()) != nullptr, !classic);
    }

    void runningSystemGetsTheNativeToolBar()
    {
        // Holds only off macOS: the value is the one in the "no macOS" row above.
        QCOMPARE(runningMacVersion(), 0xffff);
        std::unique_ptr<ToolBarBase> toolBar = createToolBar();
        QVERIFY(dynamic_cast<MAC::ToolBar*>(toolBar.get()));
    }

    void controlTintIsTheHighlight()
    {
        const QString name = MAC::controlTintColorName(0);
        QVERIFY(QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(name).hasMatch());
        QCOMPARE(name, QApplication::palette().color(QPalette::Highlight).name());

        // The palette is shared by the whole application, so it is saved here and put back for
        // later tests.
        const QPalette before = QApplication::palette();
        QPalette palette = before;
        palette.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
        QApplication::setPalette(palette);
        QCOMPARE(MAC::controlTintColorName(0), QStringLiteral("#123456"));
        QApplication::setPalette(before);
    }

    void toolbarImage_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("Copy") << int(TKV::GUI::IconManager::Copy);
        QTest::newRow("Transfer") << int(TKV::GUI::IconManager::Transfer);
        QTest::newRow("TransferLeft") << int(TKV::GUI::IconManager::TransferLeft);
        QTest::newRow("Properties") << int(TKV::GUI::IconManager::Properties);
    }

    void toolbarImage()
    {
        QFETCH(int, type);
        const QIcon image = MAC::toolbarImage(TKV::GUI::IconManager::Type(type));
        QVERIFY(!image.isNull());
        // The list must match exactly: one 19 by 19 picture and no second size.
        QCOMPARE(image.availableSizes(), (QList<QSize>{QSize(19, 19)}));
    }

    void toolbarImageOfATypeWithoutPicture()
    {
        QVERIFY(MAC::toolbarImage(TKV::GUI::IconManager::NoPicture41).isNull());
    }

private:
    FakePane m_left;
    FakePane m_right;
    // Declared after the panes because members are destroyed in reverse order: the control goes
    // before the objects it was given.
    SkovelTest::FakePaneControl m_control{&m_left, &m_right};
};

SKOVEL_TEST_MAIN(ToolBarFactoryTest)

#include "tst_toolbarfactory.moc"
