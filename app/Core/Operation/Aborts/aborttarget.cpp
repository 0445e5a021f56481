#include "Core/Operation/Aborts/aborttarget.h"

#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Utility/retry.h"
#include "Log/nrqdebug.h"

#include <QObject>
#include <QUuid>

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
    configuration = account->record().toVariantMap();
    configuration.insert(AccountKey::ContainerName, container);
    connection.reset(NRQ::Cloud::Api::CloudFactory::create(configuration));
    if (!connection)
        return QObject::tr("the storage provider cannot be reached");
    return QString();
}

void AbortTarget::completeForContainer()
{
    QVariantMap completed = configuration;
    const quint64 retriesBefore = NRQ::Cloud::Utility::Retry::retriesInThread();
    try {
        connection->checkConfig(container, completed);
        configuration = completed;
    } catch (const NRQ::Cloud::Api::Exception::Terminated&) {
        throw;
    } catch (const std::exception& error) {
        // It ran its series of attempts: the abort's own would meet the same, and this
        // series is the abort's one.
        if (NRQ::Cloud::Utility::Retry::retriesInThread() != retriesBefore)
            throw;
        // Refused at once: the abort may still be taken with the account's own configuration.
        NrqDebug("SKV").warning() << "Configuration not completed for the container of an abort:" << container
                                  << "message:" << QString::fromUtf8(error.what());
        connection.reset(NRQ::Cloud::Api::CloudFactory::create(configuration));
        if (!connection)
            throw NRQ::Cloud::Api::Exception::Unknown(QObject::tr("the storage provider cannot be reached"));
    }
}

CallResult callProvider(const std::function<void()>& calls)
{
    CallResult result;
    const quint64 retriesBefore = NRQ::Cloud::Utility::Retry::retriesInThread();
    try {
        calls();
        return result;
    } catch (const NRQ::Cloud::Api::Exception::Terminated& stop) {
        // A stop in the pause after a refused attempt: the refusal is what the storage said.
        result.refusal = stop.earlierFailure();
        result.ended = result.refusal.isEmpty();
        return result;
    } catch (const NRQ::Exception::Base& error) {
        result.refusal =
            error.message().isEmpty() ? QObject::tr("the storage provider refused the request") : error.message();
    } catch (const std::exception& error) {
        result.refusal = QString::fromUtf8(error.what());
    }
    // A lone attempt cut off by the stop of every transfer may report anything; after a
    // refused attempt, the refusal is what the storage said, whenever the program's end came.
    result.ended = NRQ::Cloud::Api::ClientCurl::stopRequested()
                   && NRQ::Cloud::Utility::Retry::retriesInThread() == retriesBefore;
    return result;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
