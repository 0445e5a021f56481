// The limited text field at the issue report's limit of 4000: typed and pasted characters
// over the limit, the reported counts, and texts within the limit left alone.

#include "GUI/Widgets/texteditinputlimit.h"

#include "skoveltest.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTextCursor>
#include <QtTest>

using NRQ::Skovel::GUI::TextEditInputLimit;

namespace {

// The sizes, positions and pasted lengths below are worked out from this number, apart from the
// fixed position in the middle.
const int limit = 4000;

void moveCursorTo(QTextEdit* edit, int position)
{
    // textCursor returns a copy, so moving it has no effect on the field until it is set back.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
}

// Takes the first argument of each recorded signal, in the order they were sent.
QList<int> counts(const QSignalSpy& spy)
{
    QList<int> values;
    for (const QList<QVariant>& arguments : spy)
        values << arguments.first().toInt();
    return values;
}

} // namespace

// QtTest calls init and cleanup around every test function and every data row, so each starts with
// an empty field at the full limit, whatever the one before typed or set.
class TestTextEditInputLimit : public QObject
{
    Q_OBJECT

private:
    QWidget* m_window = nullptr;
    TextEditInputLimit* m_edit = nullptr;

private slots:
    void init()
    {
        m_window = new QWidget;
        m_edit = new TextEditInputLimit(limit, m_window);
        m_window->show();
        // Keyboard focus needs an active window, so this wait comes before setFocus.
        QVERIFY(QTest::qWaitForWindowActive(m_window, 60000));
        m_edit->setFocus();
    }

    void cleanup()
    {
        // The field is a child of the window and is deleted with it, so it must not be deleted
        // separately.
        delete m_window;
        m_window = nullptr;
        m_edit = nullptr;
    }

    void limitIsKept()
    {
        QCOMPARE(m_edit->limit(), limit);
        m_edit->setLimit(10);
        QCOMPARE(m_edit->limit(), 10);
    }

    void typingWithinTheLimitReportsEveryChange()
    {
        QSignalSpy spy(m_edit, &TextEditInputLimit::numberOfCharactersChanged);
        QTest::keyClicks(m_edit, QStringLiteral("Hello"));
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QCOMPARE(m_edit->toPlainText(), QStringLiteral("Hell"));
        QCOMPARE(counts(spy), QList<int>({1, 2, 3, 4, 5, 4}));
    }

    void typingTheCharacterOverTheLimit_data()
    {
        QTest::addColumn<int>("position");
        // The text is filled with 3999 characters, so 3999 is the position after the last one.
        QTest::newRow("at the end") << limit - 1;
        QTest::newRow("in the middle") << 100;
        QTest::newRow("at the start") << 0;
    }

    void typingTheCharacterOverTheLimit()
    {
        QFETCH(int, position);
        m_edit->setPlainText(QString(limit - 1, QLatin1Char('a')));
        moveCursorTo(m_edit, position);
        // This key brings the text from 3999 to exactly 4000 characters and must be kept.
        QTest::keyClick(m_edit, Qt::Key_B);
        QCOMPARE(m_edit->toPlainText().size(), limit);
        QCOMPARE(m_edit->toPlainText().count(QLatin1Char('b')), 1);

        // Created only now, so it records just the signals caused by the key over the limit.
        QSignalSpy spy(m_edit, &TextEditInputLimit::numberOfCharactersChanged);
        QTest::keyClick(m_edit, Qt::Key_C);
        QCOMPARE(m_edit->toPlainText().size(), limit);
        QVERIFY(!m_edit->toPlainText().contains(QLatin1Char('c')));
        // The cursor stays behind the accepted b: from position 100 it is at 101 both before and
        // after the refused key.
        QCOMPARE(m_edit->textCursor().position(), position + 1);
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().first().toInt(), limit);
        // A count of 4001 may be reported before the extra character is taken out, but nothing
        // higher, and the last count must be back at 4000.
        for (int count : counts(spy))
            QVERIFY(count <= limit + 1);
    }

    void pastingOverTheLimit()
    {
        m_edit->setPlainText(QStringLiteral("Steps: "));
        moveCursorTo(m_edit, 7);
        // Looks like markup, so a rich-text reset would drop the tags.
        const QString pasted = QStringLiteral("<b>open</b> ") + QString(limit + 10 - 7 - 12, QLatin1Char('x'));
        // The prefix has 7 characters and the markup 12, followed by 4000 + 10 - 7 - 12 = 3991
        // x's. That makes 7 + 12 + 3991 = 4010, ten over the limit.
        QCOMPARE(7 + pasted.size(), limit + 10);
        QApplication::clipboard()->setText(pasted);
        QSignalSpy spy(m_edit, &TextEditInputLimit::numberOfCharactersChanged);
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        const QString kept = m_edit->toPlainText();
        // Only the last ten x's are lost; the text before them, tags included, stays as pasted.
        QCOMPARE(kept, (QStringLiteral("Steps: ") + pasted).left(limit));
        QCOMPARE(m_edit->textCursor().position(), limit);
        QVERIFY(m_edit->textCursor().atEnd());
        QCOMPARE(spy.last().first().toInt(), limit);
        QVERIFY(counts(spy).contains(limit));
    }

    void pastingWithinTheLimitChangesNothing()
    {
        const QString pasted = QString(limit, QLatin1Char('y'));
        QApplication::clipboard()->setText(pasted);
        QSignalSpy spy(m_edit, &TextEditInputLimit::numberOfCharactersChanged);
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_edit->toPlainText(), pasted);
        // A single report means that the paste arrived as one change and no correction followed,
        // even with the text exactly at the limit.
        QCOMPARE(counts(spy), QList<int>({limit}));
    }

    // A text set as a whole leaves the cursor at the start, with nothing before it to delete.
    void textSetOneOverTheLimit()
    {
        // No key or paste is involved here, so the limit has to act on the text change itself:
        // 4001 characters become 4000.
        m_edit->setPlainText(QString(limit + 1, QLatin1Char('z')));
        QCOMPARE(m_edit->toPlainText().size(), limit);
    }
};

SKOVEL_TEST_MAIN(TestTextEditInputLimit)
#include "tst_texteditinputlimit.moc"
