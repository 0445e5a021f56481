#pragma once

// Shared by the tests of the confirmation sheets: two local panes over temporary
// folders (the left one active), a selection of files in the source folder, the
// sheet's buttons, and a wait for the transfer queue to empty.

#include "Core/Operation/queueoperationmanager.h"

#include "fakepanes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace SheetTest {

using NRQ::Skovel::Core::Operation::QueueOperationManager;

class LocalPanes
{
public:
    LocalPanes()
        : source(root.path() + QStringLiteral("/source"))
        , target(root.path() + QStringLiteral("/target"))
    {
        QDir().mkpath(source);
        QDir().mkpath(target);
        left = std::make_unique<SkovelTest::FakeLocalModel>(source, QUuid::createUuid());
        right = std::make_unique<SkovelTest::FakeLocalModel>(target, QUuid::createUuid());
        control = std::make_unique<SkovelTest::FakePaneControl>(nullptr, nullptr);
        control->show(0, left.get());
        control->show(1, right.get());
        control->active = 0;
    }

    /// Writes each file (holding its own name) into the source folder and selects them.
    void select(const QStringList& names)
    {
        left->selection.clear();
        for (const QString& name : names) {
            QFile file(source + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a test file");
            file.write(name.toUtf8());
            file.close();
            left->selection.append(qMakePair(quint64(name.size()), file.fileName()));
        }
    }

    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir root;
    QString source;
    QString target;
    std::unique_ptr<SkovelTest::FakeLocalModel> left;
    std::unique_ptr<SkovelTest::FakeLocalModel> right;
    std::unique_ptr<SkovelTest::FakePaneControl> control;
};

inline QPushButton* button(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

/// Waits until the transfer queue has no rows left.
/// A cancelled sheet started nothing: the posted events are handled and the queue holds
/// no row, so nothing can still reach the panes.
inline bool nothingQueued()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return QueueOperationManager::instance()->items().isEmpty();
}

inline bool waitForEmptyQueue(int timeoutMs = 60000)
{
    return QTest::qWaitFor([] { return QueueOperationManager::instance()->items().isEmpty(); }, timeoutMs);
}

} // namespace SheetTest
