// The signed-link routine of the operation manager: a link to every object under the
// selection, made with one-shot provider calls on a global pool thread.

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/cloudselectionlisting.h"
#include "Core/Operation/data.h"
#include "Core/Operation/itemfailure.h"
#include "Core/Operation/operationmanager.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"
#include "Foundation/cloudtype.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

void OperationManager::signUrls(QDateTime expiry, Data* data)
{
    {
        QMutexLocker locker(&m_mutex);
        m_urls.clear();
    }
    const QVariantMap settings = data->sourceSettings();
    const QString type = settings.value(AccountKey::CloudType).toString();
    const bool plainNames = type == NRQ::Cloud::TypeName::AzureBlob || type == NRQ::Cloud::TypeName::BackBlaze;
    emit signUrlStart(QStringLiteral("Listing files..."));

    QJsonArray objects;
    for (const QPair<quint64, QString>& item : qAsConst(data->items())) {
        CloudSelectionListing listing(settings);
        if (!listing.list(item.second)) {
            // The item gets no links: the user must learn why, not find fewer links.
            // This is a pool thread: the journal is written on the manager's own.
            const QJsonObject record = itemFailure(settings, item.second, EventRecord::TypeSignUrl,
                                                   listing.errorCode(), listing.errorMessage());
            QMetaObject::invokeMethod(
                this, [this, record] { setEvent(record); }, Qt::QueuedConnection);
            continue;
        }
        for (const QJsonValue& object : listing.objects())
            objects.append(object);
    }

    for (const QJsonValue& value : qAsConst(objects)) {
        QString name = value.toObject().value(QStringLiteral("Name")).toString();
        if (plainNames)
            name.prepend(QLatin1Char('/'));
        // A pool thread runs no event loop of its own: the call goes with this scope.
        Cloud::CloudOperation call(settings);
        connect(&call, &Cloud::CloudOperation::sendEvent, this, &OperationManager::setEvent, Qt::QueuedConnection);
        emit signUrlStart(name);
        name.replace(QStringLiteral("//"), QStringLiteral("/"));
        call.signUrl(name, expiry);
    }
    emit signUrlFinished();
    data->deleteLater();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
