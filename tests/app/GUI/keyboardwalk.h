#pragma once

// Walks a window with the keyboard as a user does: from the focus the window opens with,
// Tab by Tab round the fields top to bottom and then the buttons, typing into each field.
// Before typing, each step checks that the focus is on what the user reads next, so
// nothing typed can land elsewhere; at the end every field's value is compared with what
// the user meant.

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace KeyboardWalk {

/// One field of a walk and what the user does in it.
struct Field
{
    QString name;
    QWidget* widget = nullptr;
    /// Typed over what the field holds (all of it selected first); a null text types nothing.
    QString text;
    /// Pressed after the text: Space on a check box, an arrow on a list or a tab bar.
    QList<Qt::Key> keys;
    /// What the field shows when the walk is done (valueOf).
    QString value;
};

/// A window, not yet shown, and its fields in the order Tab must reach them.
struct Walk
{
    QWidget* window = nullptr;
    QList<Field> fields;
    /// Where the focus is when the window opens; null for the first field.
    QWidget* opening = nullptr;
};

/// Builds the window of a test row and names its fields.
using Maker = std::function<Walk()>;

/// What a field shows: a text, "checked" or "unchecked", a list's current item, a tab's text.
inline QString valueOf(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->text();
    if (auto* rich = qobject_cast<QTextEdit*>(widget))
        return rich->toPlainText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->toPlainText();
    if (auto* bar = qobject_cast<QTabBar*>(widget))
        return bar->tabText(bar->currentIndex());
    return QString();
}

/// A widget as a failure message names it: the walk's name, else its class and text.
inline QString describe(const Walk& walk, QWidget* widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    for (const Field& field : walk.fields) {
        if (field.widget == widget)
            return QStringLiteral("\"%1\"").arg(field.name);
    }
    const auto* button = qobject_cast<QAbstractButton*>(widget);
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), button ? button->text() : valueOf(widget));
}

/// The push buttons a user can reach, left to right and top to bottom as shown.
inline QList<QWidget*> reachableButtons(QWidget* window)
{
    QList<QWidget*> buttons;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->window() == window && button->isVisible() && button->isEnabled()
            && (button->focusPolicy() & Qt::TabFocus))
            buttons << button;
    }
    std::stable_sort(buttons.begin(), buttons.end(), [window](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(window, QPoint());
        const QPoint pb = b->mapTo(window, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

/// Tab out of the field; a date and time editor takes one Tab per section before the
/// focus leaves it.
inline void leave(QWidget* field)
{
    QTest::keyClick(field, Qt::Key_Tab);
    const auto* sections = qobject_cast<QDateTimeEdit*>(field);
    for (int n = 1; sections && n < sections->sectionCount() && QApplication::focusWidget() == field; ++n)
        QTest::keyClick(field, Qt::Key_Tab);
}

/// Types what the walk gives for the field that has the focus.
inline void type(const Field& field)
{
    QWidget* focus = QApplication::focusWidget();
    if (!field.text.isNull()) {
        QTest::keySequence(focus, QKeySequence::SelectAll);
        QTest::keyClicks(focus, field.text);
    }
    for (Qt::Key key : field.keys)
        QTest::keyClick(focus, key);
}

/// Shows the window and goes once round its Tab cycle with the keyboard: the fields in
/// order, then the buttons (those enabled when Tab gets there), from wherever the window
/// puts the focus when it opens back to there, typing into each field on the way; then
/// checks the values. Failures go through QtTest; the caller returns when
/// QTest::currentTestFailed().
inline void run(const Walk& walk)
{
    QVERIFY(walk.window);
    QVERIFY(!walk.fields.isEmpty());
    for (const Field& field : walk.fields)
        QVERIFY2(field.widget, qPrintable(QStringLiteral("no field \"%1\"").arg(field.name)));
    walk.window->show();
    QApplication::setActiveWindow(walk.window);
    QVERIFY(QTest::qWaitForWindowActive(walk.window, 60000));

    QWidget* const opening = QApplication::focusWidget();
    QWidget* const meant = walk.opening ? walk.opening : walk.fields.first().widget;
    QVERIFY2(opening == meant, qPrintable(QStringLiteral("the window opens with the focus on %1, not on %2")
                                              .arg(describe(walk, opening), describe(walk, meant))));
    int field = 0;
    while (field < walk.fields.size() && walk.fields.at(field).widget != opening)
        ++field;
    QList<QWidget*> buttons = reachableButtons(walk.window);
    int button = int(buttons.indexOf(opening));
    QVERIFY2(field < walk.fields.size() || button >= 0, "the window opens with the focus on a disabled button");
    bool onButtons = field == walk.fields.size();

    QString from = QStringLiteral("the window's opening");
    int typed = 0;
    for (;;) {
        QWidget* expected = onButtons ? buttons.at(button) : walk.fields.at(field).widget;
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus == expected, qPrintable(QStringLiteral("after %1 the focus is on %2, not on %3")
                                                   .arg(from, describe(walk, focus), describe(walk, expected))));
        if (typed == walk.fields.size() && focus == opening)
            break;
        if (onButtons) {
            ++button;
        } else {
            type(walk.fields.at(field));
            ++typed;
            ++field;
        }
        from = QStringLiteral("Tab from %1").arg(describe(walk, focus));
        leave(focus);
        if (!onButtons && field == walk.fields.size()) {
            onButtons = true;
            buttons = reachableButtons(walk.window);
            button = 0;
            QVERIFY2(!buttons.isEmpty(), "no button can take the focus");
        } else if (onButtons && button == buttons.size()) {
            // Past the last button the cycle starts again at the first field.
            QVERIFY2(typed < walk.fields.size() || opening == walk.fields.first().widget,
                     qPrintable(QStringLiteral("the walk went round without coming back to %1")
                                    .arg(describe(walk, opening))));
            onButtons = false;
            field = 0;
        }
    }

    QStringList shown;
    QStringList typedValues;
    for (const Field& each : walk.fields) {
        shown << QStringLiteral("%1 %2").arg(each.name, valueOf(each.widget));
        typedValues << QStringLiteral("%1 %2").arg(each.name, each.value);
    }
    QCOMPARE(shown, typedValues);
}

} // namespace KeyboardWalk

Q_DECLARE_METATYPE(KeyboardWalk::Maker)
