#include "Foundation/Records/containerparams.h"

namespace NRQ {
namespace Cloud {
namespace ContainerParams {

namespace {
const QString LowerNameKey = QStringLiteral("name");
const QString LowerRegionKey = QStringLiteral("region");
const QString NameKey = QStringLiteral("Name");
const QString RegionKey = QStringLiteral("Region");
const QString StorageTypeKey = QStringLiteral("StorageType");
const QString AccessTypeKey = QStringLiteral("AccessType");

QString text(const QJsonObject& json, const QString& key)
{
    return json.value(key).toString();
}
} // namespace

AmazonS3Like::AmazonS3Like() = default;

AmazonS3Like::AmazonS3Like(const QJsonObject& json)
{
    if (!json.contains(LowerNameKey))
        return;
    m_valid = true;
    m_name = text(json, LowerNameKey);
    m_region = text(json, LowerRegionKey);
}

AmazonS3Like::AmazonS3Like(const QString& name)
    : m_valid(true)
    , m_name(name)
{
}

AmazonS3Like::AmazonS3Like(const QString& name, const QString& region)
    : m_valid(true)
    , m_name(name)
    , m_region(region)
{
}

QJsonObject AmazonS3Like::json() const
{
    QJsonObject json;
    json.insert(LowerNameKey, m_name);
    if (!m_region.isEmpty())
        json.insert(LowerRegionKey, m_region);
    return json;
}

bool AmazonS3Like::isValid() const
{
    return m_valid;
}

const QString& AmazonS3Like::name() const
{
    return m_name;
}

const QString& AmazonS3Like::region() const
{
    return m_region;
}

bool AmazonS3Like::useRegion() const
{
    return !m_region.isEmpty();
}

AmazonS3::AmazonS3() = default;

AmazonS3::AmazonS3(const QJsonObject& json)
{
    if (!json.contains(LowerNameKey) || !json.contains(LowerRegionKey))
        return;
    m_valid = true;
    m_name = text(json, LowerNameKey);
    m_region = text(json, LowerRegionKey);
}

AmazonS3::AmazonS3(const QString& name, const QString& region)
    : m_valid(true)
    , m_name(name)
    , m_region(region)
{
}

QJsonObject AmazonS3::json() const
{
    QJsonObject json;
    json.insert(LowerNameKey, m_name);
    json.insert(LowerRegionKey, m_region);
    return json;
}

bool AmazonS3::isValid() const
{
    return m_valid;
}

const QString& AmazonS3::name() const
{
    return m_name;
}

const QString& AmazonS3::region() const
{
    return m_region;
}

AzureBlob::AzureBlob() = default;

AzureBlob::AzureBlob(const QJsonObject& json)
{
    if (!json.contains(LowerNameKey))
        return;
    m_valid = true;
    m_name = text(json, LowerNameKey);
    m_accessType = text(json, AccessTypeKey);
}

AzureBlob::AzureBlob(const QString& name, const QString& accessType)
    : m_valid(true)
    , m_name(name)
    , m_accessType(accessType)
{
}

QJsonObject AzureBlob::json() const
{
    QJsonObject json;
    json.insert(LowerNameKey, m_name);
    if (!m_accessType.isEmpty())
        json.insert(AccessTypeKey, m_accessType);
    return json;
}

bool AzureBlob::isValid() const
{
    return m_valid;
}

const QString& AzureBlob::name() const
{
    return m_name;
}

const QString& AzureBlob::accessType() const
{
    return m_accessType;
}

GoogleStorage::GoogleStorage() = default;

GoogleStorage::GoogleStorage(const QJsonObject& json)
{
    if (!json.contains(NameKey) || !json.contains(RegionKey) || !json.contains(StorageTypeKey))
        return;
    m_valid = true;
    m_name = text(json, NameKey);
    m_region = text(json, RegionKey);
    m_storageType = text(json, StorageTypeKey);
}

GoogleStorage::GoogleStorage(const QString& name, const QString& region, const QString& storageType)
    : m_valid(!name.isEmpty() && !region.isEmpty() && !storageType.isEmpty())
    , m_name(name)
    , m_region(region)
    , m_storageType(storageType)
{
}

QJsonObject GoogleStorage::json() const
{
    QJsonObject json;
    json.insert(NameKey, m_name);
    json.insert(RegionKey, m_region);
    json.insert(StorageTypeKey, m_storageType);
    return json;
}

bool GoogleStorage::isValid() const
{
    return m_valid;
}

const QString& GoogleStorage::name() const
{
    return m_name;
}

const QString& GoogleStorage::region() const
{
    return m_region;
}

const QString& GoogleStorage::storageType() const
{
    return m_storageType;
}

BackBlaze::BackBlaze() = default;

BackBlaze::BackBlaze(const QJsonObject& json)
{
    if (!json.contains(NameKey) || !json.contains(AccessTypeKey))
        return;
    m_valid = true;
    m_name = text(json, NameKey);
    m_accessType = text(json, AccessTypeKey);
}

BackBlaze::BackBlaze(const QString& name, const QString& accessType)
    : m_valid(!name.isEmpty() && !accessType.isEmpty())
    , m_name(name)
    , m_accessType(accessType)
{
}

QJsonObject BackBlaze::json() const
{
    QJsonObject json;
    json.insert(NameKey, m_name);
    json.insert(AccessTypeKey, m_accessType);
    return json;
}

bool BackBlaze::isValid() const
{
    return m_valid;
}

const QString& BackBlaze::name() const
{
    return m_name;
}

const QString& BackBlaze::accessType() const
{
    return m_accessType;
}

OpenStack::OpenStack() = default;

OpenStack::OpenStack(const QJsonObject& json)
{
    if (!json.contains(NameKey))
        return;
    m_valid = true;
    m_name = text(json, NameKey);
}

OpenStack::OpenStack(const QString& name)
    : m_valid(!name.isEmpty())
    , m_name(name)
{
}

QJsonObject OpenStack::json() const
{
    QJsonObject json;
    json.insert(NameKey, m_name);
    return json;
}

bool OpenStack::isValid() const
{
    return m_valid;
}

const QString& OpenStack::name() const
{
    return m_name;
}

} // namespace ContainerParams
} // namespace Cloud
} // namespace NRQ
