// The Tab order a window keeps in the order its layouts show: fields made after the
// buttons still come before them, a grid is read row by row, a right-to-left row from
// the left, a tab widget's bar before its pages, and a window that opens on its buttons
// still goes round its fields before them; a hidden row is passed over and, when shown,
// found in its place, and a row added to a shown window takes its place too.

#include "GUI/Widgets/focuschain.h"

#include "../keyboardwalk.h"
#include "skoveltest.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopedPointer>
#include <QSpinBox>
#include <QTabWidget>

using KeyboardWalk::Field;
using KeyboardWalk::Maker;
using KeyboardWalk::Walk;
using NRQ::Skovel::GUI::Widgets::FocusChain;

namespace {

QLineEdit* lineEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// A field typed into: its name typed, its name shown.
Field typed(QWidget* window, const QString& name)
{
    return Field{name, window->findChild<QWidget*>(name), name, {}, name};
}

QDialogButtonBox* buttons(QWidget* parent)
{
    return new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, parent);
}

// As the account dialogs: the first row, the buttons, then the other rows.
Walk formBeforeItsRows()
{
    auto* window = new QDialog;
    auto* layout = new QVBoxLayout(window);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("first"), lineEdit(window, QStringLiteral("first")));
    layout->addLayout(form);
    layout->addWidget(buttons(window));
    auto* spin = new QSpinBox(window);
    spin->setObjectName(QStringLiteral("number"));
    form->addRow(QStringLiteral("second"), lineEdit(window, QStringLiteral("second")));
    form->addRow(QStringLiteral("number"), spin);
    auto* wide = new QHBoxLayout;
    wide->addStretch();
    wide->addWidget(lineEdit(window, QStringLiteral("spanning")));
    form->addRow(wide);
    FocusChain::keep(window);
    return Walk{window,
                {typed(window, "first"), typed(window, "second"), {"number", spin, "42", {}, "42"},
                 typed(window, "spanning")}};
}

// A grid filled bottom up and right to left, and a row laid out right to left.
Walk gridAndReversedRow()
{
    auto* window = new QDialog;
    auto* layout = new QVBoxLayout(window);
    auto* grid = new QGridLayout;
    for (int row = 1; row >= 0; --row) {
        for (int column = 1; column >= 0; --column)
            grid->addWidget(lineEdit(window, QStringLiteral("cell %1 %2").arg(row).arg(column)), row, column);
    }
    layout->addWidget(buttons(window));
    layout->insertLayout(0, grid);
    auto* reversed = new QBoxLayout(QBoxLayout::RightToLeft);
    reversed->addWidget(lineEdit(window, QStringLiteral("right")));
    reversed->addWidget(lineEdit(window, QStringLiteral("left")));
    layout->insertLayout(1, reversed);
    FocusChain::keep(window);
    return Walk{window,
                {typed(window, "cell 0 0"), typed(window, "cell 0 1"), typed(window, "cell 1 0"),
                 typed(window, "cell 1 1"), typed(window, "left"), typed(window, "right")}};
}

// As the confirmation sheets: a question, the buttons, then fields inserted above them.
// Tab goes round the fields and then the buttons from Ok, where Qt opens the window.
Walk buttonsBeforeFields()
{
    auto* window = new QDialog;
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("question"), window));
    QDialogButtonBox* box = buttons(window);
    layout->addWidget(box);
    auto* row = new QHBoxLayout;
    row->addWidget(lineEdit(window, QStringLiteral("above")));
    row->addWidget(lineEdit(window, QStringLiteral("beside")));
    layout->insertLayout(1, row);
    FocusChain::keep(window);
    return Walk{window, {typed(window, "above"), typed(window, "beside")}, box->button(QDialogButtonBox::Ok)};
}

// Pages made before the tab widget's buttons; Right on the bar opens the second page.
Walk tabPages()
{
    auto* window = new QDialog;
    auto* layout = new QVBoxLayout(window);
    auto* tabs = new QTabWidget(window);
    layout->addWidget(tabs);
    layout->addWidget(buttons(window));
    for (const QString& page : {QStringLiteral("one"), QStringLiteral("two")}) {
        auto* widget = new QWidget(window);
        auto* column = new QVBoxLayout(widget);
        column->addWidget(lineEdit(widget, page + QStringLiteral(" top")));
        column->addWidget(lineEdit(widget, page + QStringLiteral(" bottom")));
        tabs->addTab(widget, page);
    }
    FocusChain::keep(window);
    return Walk{window,
                {{"tabs", tabs->tabBar(), QString(), {Qt::Key_Right}, "two"}, typed(window, "two top"),
                 typed(window, "two bottom")}};
}

} // namespace

class TestFocusChain : public QObject
{
    Q_OBJECT

private slots:
    void tabFollowsLayout_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::newRow("form rows after the buttons") << Maker(formBeforeItsRows);
        QTest::newRow("grid and right-to-left row") << Maker(gridAndReversedRow);
        QTest::newRow("tab widget") << Maker(tabPages);
        QTest::newRow("buttons before the fields") << Maker(buttonsBeforeFields);
    }

    void tabFollowsLayout()
    {
        QFETCH(Maker, make);
        const Walk walk = make();
        QScopedPointer<QWidget> window(walk.window);
        KeyboardWalk::run(walk);
    }

    void rowsShownOrAddedLater()
    {
        Walk walk = formBeforeItsRows();
        QScopedPointer<QWidget> window(walk.window);
        auto* form = window->findChild<QFormLayout*>();
        QLineEdit* hidden = lineEdit(window.data(), QStringLiteral("hidden"));
        form->insertRow(2, QStringLiteral("hidden"), hidden);
        hidden->hide();
        form->labelForField(hidden)->hide();
        KeyboardWalk::run(walk);
        if (QTest::currentTestFailed())
            return;

        // Both appear while the window is open; a row added to a shown window is shown
        // from the event loop.
        hidden->show();
        QLineEdit* added = lineEdit(window.data(), QStringLiteral("added"));
        form->insertRow(1, QStringLiteral("added"), added);
        QTRY_VERIFY(added->isVisible());
        walk.fields.insert(1, typed(window.data(), "added"));
        walk.fields.insert(3, typed(window.data(), "hidden"));
        for (Field& field : walk.fields)
            field.text = field.value = field.name + QStringLiteral(" again");
        walk.fields[4].text = walk.fields[4].value = QStringLiteral("7");
        KeyboardWalk::run(walk);
    }
};

SKOVEL_TEST_MAIN(TestFocusChain)

#include "tst_focuschain.moc"
