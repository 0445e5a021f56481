#include "Foundation/Connection/iconnection.h"

#include "Foundation/Exception/exception.h"
#include "Info/infobase.h"
#include "Info/infofactory.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

IConnection::IConnection(Type type)
    : m_type(type)
    , m_info(Info::InfoFactory::create(type))
{
    // The accessors read the record without a test, so a type without one is refused here.
    if (m_info.isNull())
        throw Exception::InternalError(QObject::tr("No capability record for cloud type:") + QLatin1Char(' ')
                                       + cloudTypeName(type));
}

bool IConnection::setConfig(const QVariantMap& config)
{
    const auto it = config.constFind(Config::CloudId);
    if (it == config.constEnd())
        return false;
    m_id = QUuid(it.value().toString());
    return true;
}

IConnection::~IConnection() = default;

Type IConnection::type() const
{
    return m_type;
}

const QUuid& IConnection::id() const
{
    return m_id;
}

bool IConnection::supportEmptyFolder() const
{
    return m_info->supportEmptyFolder();
}

qint64 IConnection::minimumChunkSize() const
{
    return m_info->minChunkSize();
}

qint64 IConnection::maximumChunkSize() const
{
    return m_info->maxChunkSize();
}

qint64 IConnection::maximumChunkCount() const
{
    return m_info->maxChunkCount();
}

bool IConnection::supportMultypartThread() const
{
    return m_info->supportMultipartThread();
}

qint64 IConnection::maxDeleteCount() const
{
    return m_info->maxDeleteCount();
}

const QSharedPointer<Info::Base>& IConnection::info() const
{
    return m_info;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
