#pragma once

#include <QJsonArray>
#include <QString>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Settings {

/// The tab records of one pane as they are saved in the window state: one object per tab
/// with its root folder, position, folder shown and storage id.
class TabRecords
{
public:
    TabRecords() = default;

    /// Inserts a record at index (0 to the number held).
    void insert(int index, const QString& path, const QString& rootPath, const QUuid& id);
    QJsonArray& array();

private:
    QJsonArray m_array;
};

} // namespace Settings
} // namespace Core
} // namespace Skovel
} // namespace NRQ
