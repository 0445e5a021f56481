#include "Core/Operation/Aborts/aborttarget.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"

#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <exception>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

AbortTarget::AbortTarget() = default;
AbortTarget::~AbortTarget() = default;

QString AbortTarget::connect(const QJsonObject& record, bool* lasting)
{
    *lasting = false;
    AccountManager* accounts = AccountManager::instance();
    const QUuid cloudId(record.value(EventRecord::CloudId).toString());
    const QSharedPointer<Account> account =
        accounts && !cloudId.isNull() ? accounts->accounts().value(cloudId) : QSharedPointer<Account>();
    if (!account) {
        *lasting = true;
        return QObject::tr("its storage account no longer exists");
    }
    const QString cloudPath = record.value(EventRecord::CloudPath).toString();
    const int slash = cloudPath.indexOf(QLatin1Char('/'));
    container = slash < 0 ? cloudPath : cloudPath.left(slash);
    key = slash < 0 ? QString() : cloudPath.mid(slash);
    QVariantMap configuration = account->record().toVariantMap();
    configuration.insert(AccountKey::ContainerName, container);
    {
        // The provider completes the configuration for the container (region, endpoint).
        Cloud::CloudOperation check(configuration);
        check.checkConfig(container, configuration);
        configuration = check.settings();
    }
    connection.reset(NRQ::Cloud::Api::CloudFactory::create(configuration));
    if (!connection)
        return QObject::tr("the storage provider cannot be reached");
    return QString();
}

CallResult callProvider(const std::function<void()>& calls)
{
    CallResult result;
    try {
        calls();
        return result;
    } catch (const NRQ::Cloud::Api::Exception::Terminated&) {
        result.ended = true;
    } catch (const NRQ::Exception::Base& error) {
        result.refusal =
            error.message().isEmpty() ? QObject::tr("the storage provider refused the request") : error.message();
    } catch (const std::exception& error) {
        result.refusal = QString::fromUtf8(error.what());
    }
    // Whatever a request cut off by the stop of every transfer reports, the program ended.
    result.ended = result.ended || NRQ::Cloud::Api::ClientCurl::stopRequested();
    return result;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
