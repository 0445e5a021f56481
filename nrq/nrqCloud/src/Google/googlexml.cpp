#include "Google/googlexml.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace GoogleXml {

QMap<QString, QString> parseErrorBody(const QByteArray& body)
{
    QMap<QString, QString> fields;
    QDomDocument document;
    QString error;
    if (!document.setContent(body, false, &error)) {
        NrqDebug("NRC").warning() << "Error on parce error message content:" << error;
        const int zero = body.indexOf('\0');
        NrqDebug("NRC").debug() << LogMask::body(zero < 0 ? body : body.left(zero));
        return fields;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("Error"));
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        fields.insert(child.tagName(), child.firstChild().nodeValue());
    return fields;
}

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

} // namespace GoogleXml
} // namespace Api
} // namespace Cloud
} // namespace NRQ
