/*
 * Asks the product service for release data and keeps the answer in public fields, with state and
 * errorMessage telling how the request went. update() empties the fields, checks the address and
 * starts the request; the reply's signals then lead to onError() and onFinished(), and the latter
 * passes a good body to parse(). Callers should read the fields after finished(), since until then
 * they are empty or belong to a running request.
 */
#include "Core/ProductInfo/softwareinformation.h"

#include "Core/IssueReport/apibase.h"
#include "Core/IssueReport/productidentity.h"
#include "Core/Settings/settingsmanager.h"
#include "Log/nrqdebug.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

// The object gets no parent, because a parent would delete it as well as the shared pointer.
QSharedPointer<SoftwareInformation> SoftwareInformation::create()
{
    return QSharedPointer<SoftwareInformation>(new SoftwareInformation);
}

SoftwareInformation::SoftwareInformation(QObject* parent)
    : QObject(parent)
{
}

QString SoftwareInformation::requestAddress(const QString& endpoint)
{
    QString base = endpoint;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    base += QStringLiteral("api/products");
    // All three values go into one arg() call, so a "%2" inside the base address is not taken for
    // a placeholder.
    return QStringLiteral("%1/%2/%3").arg(base, productId(), productAlias());
}

bool SoftwareInformation::update(const QSharedPointer<QNetworkAccessManager>& manager)
{
    if (!manager)
        return false;
    // An earlier reply may still be running; once disconnected, its end cannot overwrite the
    // fields of the new request.
    if (m_reply)
        m_reply->disconnect(this);
    // Must come before the request: onFinished() fills errorMessage only when it is empty, so an
    // old text would hide the new error.
    clear();
    const QString address = requestAddress(Settings::SettingsManager::instance().endpointUpdate());
    // Only the service over https (plain http to this machine for tests); never a local file.
    if (!ApiBase::acceptableEndpoint(address, nullptr)) {
        state = Failed;
        errorMessage = tr("The product information address is not an https address: %1").arg(address);
        NrqDebug("SKV").error() << "Error on exec SoftwaretInformation::update, message:" << errorMessage;
        // Sent from the event loop, so the caller has the false result before finished() arrives.
        QTimer::singleShot(0, this, &SoftwareInformation::finished);
        return false;
    }
    QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(address)));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, &SoftwareInformation::onFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &SoftwareInformation::onError);
    state = Requested;
    return true;
}

// Does not emit finished(), because Qt lets the reply's own finished signal follow an error, and
// onFinished() reports the end.
void SoftwareInformation::onError(QNetworkReply::NetworkError)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    state = Failed;
    errorMessage = reply ? reply->errorString() : tr("Network error");
    NrqDebug("SKV").error() << "Error on exec SoftwaretInformation::update, message:" << errorMessage;
}

void SoftwareInformation::onFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // An error answer is never read as product information, whatever its body holds.
    if (reply->error() != QNetworkReply::NoError) {
        if (errorMessage.isEmpty())
            errorMessage = reply->errorString();
        state = Failed;
    } else {
        state = parse(reply->readAll()) ? Answered : Failed;
    }
    emit finished();
}

bool SoftwareInformation::parse(const QByteArray& content)
{
    NrqDebug("SKV").debug() << "SoftwaretInformation: \n" << QString::fromUtf8(content) << "\n end content";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    // Invalid JSON leaves the fields as they were.
    if (error.error != QJsonParseError::NoError) {
        NrqDebug("SKV").error() << "SoftwaretInformation: error on parece content:" << error.errorString();
        return false;
    }
    // Valid JSON that is not an object, such as an array, gives an empty object here: the texts
    // become empty and the result is still true.
    const QJsonObject object = document.object();
    // A missing description gives a list with one empty line, not an empty list.
    releaseDescription = object.value(QStringLiteral("releaseDescription")).toString().split(QLatin1Char('\n'));
    lastVersion = object.value(QStringLiteral("lastVersion")).toString();
    productPurchaseUrl = object.value(QStringLiteral("productPurchaseUrl")).toString();
    maintenancePurchaseUrl = object.value(QStringLiteral("maintenancePurchaseUrl")).toString();
    downloadUrl = object.value(QStringLiteral("downloadUrl")).toString();
    return true;
}

void SoftwareInformation::clear()
{
    errorMessage.clear();
    releaseDescription.clear();
    lastVersion.clear();
    productPurchaseUrl.clear();
    maintenancePurchaseUrl.clear();
    downloadUrl.clear();
}

bool SoftwareInformation::isNewerVersion(const QString& lastVersion, const QString& currentVersion)
{
    // Compares number by number, so 1.10 is newer than 1.9, and 1.2.0 counts as newer than 1.2. An
    // empty lastVersion is never newer.
    return QVersionNumber::compare(QVersionNumber::fromString(lastVersion),
                                   QVersionNumber::fromString(currentVersion))
        > 0;
}

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
