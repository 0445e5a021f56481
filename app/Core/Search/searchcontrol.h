#pragma once

#include <QObject>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Search {

/// The hub of the search signals (the toolbar's search field reaches the panes and the
/// search models through it) and the owner of the clearing of the result cache. It emits
/// none of its signals itself.
class SearchControl : public QObject
{
    Q_OBJECT

public:
    static SearchControl* instance();

signals:
    void searchStarted(QString data);
    void searchStopped();
    void searchModelMoved();
    void searchDataEditing();

public slots:
    /// Removes the cache folder with every account's cache file.
    void clearCache();

private:
    SearchControl() = default;
};

} // namespace Search
} // namespace Core
} // namespace Skovel
} // namespace NRQ
