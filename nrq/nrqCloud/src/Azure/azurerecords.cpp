#include "Azure/azurerecords.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

QJsonObject uploadResultObject(const QString& path, quint64 size, const QMap<QByteArray, QByteArray>& replyHeaders)
{
    ListingObjectAzureBlob record;
    // The path as given: a round trip through URL parsing would turn a "%" of the name
    // into "%25", decode escapes the name really holds and cut it at a "#" or "?".
    record.setName(path);
    record.setSize(size);
    const auto etag = replyHeaders.constFind(QByteArrayLiteral("etag"));
    if (etag != replyHeaders.constEnd())
        record.setEtag(etag.value());
    return record.json();
}

namespace AzureXml {

QDomDocument requireDocument(const QByteArray& body)
{
    QDomDocument document;
    QString error;
    if (!document.setContent(body, false, &error)) {
        NrqDebug("NRC").warning() << "error on result content format:" << error;
        NrqDebug("NRC").infoH() << "content:" << LogMask::body(body);
        throw Exception::InvalidData(body);
    }
    return document;
}

QString childText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).firstChild().nodeValue();
}

} // namespace AzureXml
} // namespace Api
} // namespace Cloud
} // namespace NRQ
