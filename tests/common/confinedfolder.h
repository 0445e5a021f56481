#pragma once

// Keeps a file-system model to one folder of the test: only the folders on the way to it
// and the names given pass the model's name filters. Without this an item-model tester
// walks, and makes the model read, the whole machine's file tree.

#include <QDir>
#include <QFileSystemModel>
#include <QStringList>

namespace SkovelTest {

inline void confine(QFileSystemModel& model, const QString& folder, const QStringList& names)
{
    QStringList filters = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    filters << names << QStringLiteral("..");
    // Folders pass the name filters too only without AllDirs.
    model.setFilter(model.filter() & ~QDir::AllDirs);
    model.setNameFilterDisables(false);
    model.setNameFilters(filters);
}

} // namespace SkovelTest
