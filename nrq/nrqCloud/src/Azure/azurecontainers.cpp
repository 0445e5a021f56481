// Azure containers: create with a public-access level, remove, list all of them.

#include "Azure/azurenameencoding.h"
#include "Azure/azurerecords.h"
#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/containerparams.h"
#include "Log/nrqdebug.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QByteArray ContentTypeHeader("Content-Type");
const QByteArray HtmlType("text/html");

// This parameter tells the service that the path names a container and not a blob, so creation and
// removal must both send it.
QUrlQuery containerQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("restype"), QStringLiteral("container"));
    return query;
}

// The service answers a deletion with 202, which the engine reports as an Operation.
bool isAccepted(const Exception::Operation& error)
{
    return error.code() == 202;
}

} // namespace

bool CloudAzureBlob::createContainers(const QJsonObject& params)
{
    const ContainerParams::AzureBlob container(params);
    if (!container.isValid()) {
        NrqDebug("NRC").warning() << "Don't valide input params";
        NrqDebug("NRC").debug() << "params:"
                                << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented));
        return false;
    }
    // toUTF8String() works on the string it is given, so the name is copied first and the encoded
    // form goes into the path.
    QString name = container.name();
    toUTF8String(&name);

    CloudAzureBlobPrivate::Headers headers;
    headers.insert(ContentTypeHeader, HtmlType);
    // Without this header the service creates a private container, so an empty access type is left
    // out rather than sent as an empty value.
    if (!container.accessType().isEmpty())
        headers.insert(QByteArrayLiteral("x-ms-blob-public-access"), container.accessType().toUtf8());
    // The container argument stays empty and the name travels as the path: "backup" is requested
    // as "/backup".
    d->put(QString(), QLatin1Char('/') + name, containerQuery(), headers, QByteArray(), QUuid());
    return true;
}

bool CloudAzureBlob::removeContainers(const QString& name)
{
    QString encoded = name;
    toUTF8String(&encoded);
    CloudAzureBlobPrivate::Headers headers;
    headers.insert(ContentTypeHeader, HtmlType);
    try {
        d->delete_(QString(), QLatin1Char('/') + encoded, containerQuery(), headers);
    } catch (const Exception::Operation& error) {
        // Only the 202 counts as success. Any other code is rethrown unchanged, so the caller gets
        // either true or the engine's own exception.
        if (!isAccepted(error))
            throw;
    }
    return true;
}

QJsonDocument CloudAzureBlob::containers()
{
    QJsonArray result;
    QString marker;
    // Markers already received, kept so that a service repeating one can't hold the loop forever.
    QSet<QString> seen;
    do {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("comp"), QStringLiteral("list"));
        // The first request carries no marker and so asks for the first page; each later one
        // continues where the previous answer stopped.
        if (!marker.isEmpty())
            query.addQueryItem(QStringLiteral("marker"), queryText(marker));
        CloudAzureBlobPrivate::Headers headers;
        headers.insert(ContentTypeHeader, HtmlType);
        QByteArray body;
        d->get(QString(), QStringLiteral("/"), query, headers, body, QUuid());

        const QDomDocument document = AzureXml::requireDocument(body);
        const QDomElement root = document.firstChildElement(QStringLiteral("EnumerationResults"));
        const QDomElement list = root.firstChildElement(QStringLiteral("Containers"));
        // A missing element yields a null one in QDom, so an answer without a container list adds
        // nothing and the loop body is skipped.
        for (QDomElement entry = list.firstChildElement(QStringLiteral("Container")); !entry.isNull();
             entry = entry.nextSiblingElement(QStringLiteral("Container"))) {
            QJsonObject container;
            container.insert(QStringLiteral("Name"), AzureXml::childText(entry, QStringLiteral("Name")));
            result.append(container);
        }
        // An account with more containers than one page holds answers in pages.
        marker = AzureXml::childText(root, QStringLiteral("NextMarker"));
        // With markers A, B and again A, the listing stops after the third page. The entries of
        // all three pages are still returned, so the result may be incomplete or hold duplicates,
        // and the warning is the only sign of it.
        if (!marker.isEmpty() && seen.contains(marker)) {
            NrqDebug("NRC").warning() << "Container listing repeats its marker, stopped at:" << marker;
            break;
        }
        seen.insert(marker);
    } while (!marker.isEmpty());
    return QJsonDocument(result);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
