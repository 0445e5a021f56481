// The account's containers: one region's storage URL, or every region that
// authentication reported.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/swiftpath.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QJsonObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

constexpr int PageSize = 1000;

} // namespace

bool CloudOpenStackPrivate::checkConfig(const QString& container)
{
    return !authToken(container).isNull();
}

QJsonDocument CloudOpenStackPrivate::containers()
{
    if (!checkConfig(QString()))
        return QJsonDocument();
    if (!m_region.isEmpty() && m_storageUrl.isValid())
        return QJsonDocument(containers(m_region));

    if (m_regionEndpoints.isEmpty())
        m_regionEndpoints.insert(m_region, m_storageUrl);
    QJsonArray result;
    const QMap<QString, QUrl> regions = m_regionEndpoints;
    try {
        for (auto it = regions.constBegin(); it != regions.constEnd(); ++it) {
            m_storageUrl = it.value();
            requireSecureStorage(m_storageUrl, "region");
            for (const QJsonValue& entry : containers(it.key()))
                result.append(entry);
        }
    } catch (...) {
        // A region that cannot be listed is an error, never an empty region.
        m_storageUrl = QUrl();
        throw;
    }
    // The walk moved the storage URL; the next request takes it from a new login.
    m_storageUrl = QUrl();
    return QJsonDocument(result);
}

QJsonArray CloudOpenStackPrivate::containers(const QString& region)
{
    QJsonArray result;
    QString marker;
    qint64 total = 0;
    do {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QString::number(PageSize));
        if (!marker.isEmpty())
            query.addQueryItem(QStringLiteral("marker"), SwiftPath::queryText(marker));
        Headers headers;
        QByteArray body;
        Reply reply;
        try {
            reply = get(QString(), QStringLiteral("/"), query, headers, body, QUuid());
        } catch (const Exception::NoContent& empty) {
            // An account without containers answers its plain-text listing with 204.
            if (empty.code() != 204)
                throw;
            break;
        }

        const int before = result.size();
        for (const QByteArray& line : body.split('\n')) {
            if (line.isEmpty())
                continue;
            marker = QString::fromUtf8(line);
            result.append(QJsonObject{{QStringLiteral("Name"), marker}, {QStringLiteral("Region"), region}});
        }

        const Headers& answer = reply.second;
        QByteArray count = answer.value("x-account-container-count");
        if (!answer.contains("x-account-container-count"))
            count = answer.value("x-account-storage-policy-policy-0-container-count");
        if (!answer.contains("x-account-container-count")
            && !answer.contains("x-account-storage-policy-policy-0-container-count")) {
            NrqDebug("NRC").warning() << "Unknown object container count";
            break;
        }
        total = count.toLongLong();
        if (result.size() == before) {
            // Asking again with the same marker would repeat this page for ever.
            if (result.size() < total)
                NrqDebug("NRC").warning() << "Container listing ended early: a page added nothing, listed"
                                          << result.size() << "of" << total;
            break;
        }
    } while (result.size() < total);
    return result;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
