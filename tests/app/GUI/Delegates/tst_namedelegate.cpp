// The rename editor of the name column: it shows the display text, commits through the
// model's setData, is centred in a tall row, greys enabled-only items, and a cancelled
// rename (Escape) no longer leaves the delegate believing an editor is open.

#include "GUI/Delegates/namedelegate.h"

#include "skoveltest.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using NRQ::Skovel::GUI::Delegates::NameDelegate;

namespace {

// Drives the rename delegate through a real table view, from opening an editor to commit, cancel
// or loss of the row. Each test gets a fresh model, view and delegate from init, and openEditor
// starts a rename and hands back the line edit. The recording model shows whether an edit reached
// setData and with which role, while isEditing is checked after each way an editor can end. The
// style probe skips the view and fills a style option directly.
class StyleProbe : public NameDelegate
{
public:
    using NameDelegate::initStyleOption;
};

/// Counts setData calls per role.
class RecordingModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // Items placed with setItem or changed through QStandardItem do not pass through this
    // override, so the list stays empty until something calls the model's own setData, as a
    // committed edit does.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        roles << role;
        return QStandardItemModel::setData(index, value, role);
    }
    QList<int> roles;
};

} // namespace

class TestNameDelegate : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_model.reset(new RecordingModel(2, 1));
        m_model->setItem(0, 0, new QStandardItem(QStringLiteral("report.pdf")));
        m_model->setItem(1, 0, new QStandardItem(QStringLiteral("photos")));
        m_view.reset(new QTableView);
        // The view is the parent and so owns the delegate. The raw pointer is valid only until
        // cleanup resets the view, and the next init sets it again.
        m_delegate = new NameDelegate(m_view.get());
        m_view->setItemDelegateForColumn(0, m_delegate);
        m_view->setModel(m_model.get());
        // Rows are made taller than a line of text so that the centring test has spare height to
        // measure.
        m_view->verticalHeader()->setDefaultSectionSize(40);
        m_view->resize(400, 200);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get(), 60000));
        m_view->setFocus();
    }

    void cleanup()
    {
        // The view goes first, taking its delegate and any open editor with it while the model
        // they refer to still exists.
        m_view.reset();
        m_model.reset();
    }

    void editorShowsTheDisplayTextAndCommitsAnEditRole()
    {
        QLineEdit* editor = openEditor(0);
        QVERIFY(m_delegate->isEditing());
        QCOMPARE(editor->text(), QStringLiteral("report.pdf"));
        editor->setText(QStringLiteral("summary.pdf"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits after the editor has seen the key.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->roles, QList<int>{Qt::EditRole}, 60000);
        QCOMPARE(m_model->item(0, 0)->text(), QStringLiteral("summary.pdf"));
        QVERIFY(!m_delegate->isEditing());
    }

    void cancelledRenameClearsTheEditingFlag()
    {
        QLineEdit* editor = openEditor(0);
        editor->setText(QStringLiteral("other"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!m_delegate->isEditing());
        // An empty list proves that Escape wrote nothing at all; the text alone would look the
        // same if the old name had been written back.
        QVERIFY(m_model->roles.isEmpty());
        QCOMPARE(m_model->item(0, 0)->text(), QStringLiteral("report.pdf"));

        // The next rename works as the first did.
        editor = openEditor(1);
        editor->setText(QStringLiteral("pictures"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->item(1, 0)->text(), QStringLiteral("pictures"), 60000);
        QVERIFY(!m_delegate->isEditing());
    }

    void editorGoneWithItsRowClearsTheFlag()
    {
        openEditor(0);
        // No key ends this edit: the editor disappears because its row does, so the flag has to be
        // cleared by a path other than commit or cancel.
        m_model->removeRow(0);
        QCoreApplication::processEvents();
        QVERIFY(!m_delegate->isEditing());
    }

    void editorIsCentredInATallRow()
    {
        QLineEdit* editor = openEditor(1);
        const QRect cell = m_view->visualRect(m_model->index(1, 0));
        const int fontHeight = editor->fontMetrics().height();
        QCOMPARE(editor->height(), fontHeight);
        // Both rectangles are in viewport coordinates, so they compare directly. The division is
        // an integer one: a cell 39 pixels high with a 16 pixel font puts the editor (39 - 16) / 2
        // = 11 pixels below the cell's top.
        QCOMPARE(editor->geometry().top(), cell.top() + (cell.height() - fontHeight) / 2);
    }

    void enabledOnlyItemIsDrawnPlain_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("plain");
        QTest::newRow("enabled only") << int(Qt::ItemIsEnabled) << true;
        QTest::newRow("selectable too") << int(Qt::ItemIsEnabled | Qt::ItemIsSelectable) << false;
    }

    void enabledOnlyItemIsDrawnPlain()
    {
        QFETCH(int, flags);
        QFETCH(bool, plain);
        m_model->item(0, 0)->setFlags(Qt::ItemFlags(flags));
        StyleProbe probe;
        QStyleOptionViewItem option;
        // The option starts out selected and focused, so the plain case passes only if the
        // delegate takes these flags away.
        option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_HasFocus;
        probe.initStyleOption(&option, m_model->index(0, 0));
        // State_Off is a flag of its own, not an empty state. The whole state must equal it, so
        // the delegate has to replace the state and not merely clear the selection.
        QCOMPARE(option.state == QStyle::State_Off, plain);
        QCOMPARE(bool(option.state & QStyle::State_Selected), !plain);
    }

private:
    QLineEdit* openEditor(int row)
    {
        // An editor closed before is deleted later; make sure it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_view->edit(m_model->index(row, 0));
        QCoreApplication::processEvents();
        // The search goes by type alone and returns null when no editor opened. A leftover line
        // edit could be found in place of the new one, which is why deferred deletions are flushed
        // first.
        return m_view->findChild<QLineEdit*>();
    }

    std::unique_ptr<RecordingModel> m_model;
    std::unique_ptr<QTableView> m_view;
    NameDelegate* m_delegate = nullptr;
};

SKOVEL_TEST_MAIN(TestNameDelegate)
#include "tst_namedelegate.moc"
