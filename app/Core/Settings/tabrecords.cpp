/*
 * Builds JSON tab records in one member array, which array() hands out by reference, so a caller's
 * changes alter the held records.
 */
#include "Core/Settings/tabrecords.h"

#include "Core/Settings/settingskeys.h"

#include <QJsonObject>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Settings {

void TabRecords::insert(int index, const QString& path, const QString& rootPath, const QUuid& id)
{
    const QJsonObject record{{TabKey::RootPath, rootPath},
                             {TabKey::Index, index},
                             {TabKey::Path, path},
                             {TabKey::Id, id.toString()}};
    // Records behind it move up one place but keep their stored Index, so insert in ascending
    // order.
    m_array.insert(index, record);
}

QJsonArray& TabRecords::array()
{
    return m_array;
}

} // namespace Settings
} // namespace Core
} // namespace Skovel
} // namespace NRQ
