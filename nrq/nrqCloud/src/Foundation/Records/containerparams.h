#pragma once

#include <QJsonObject>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace ContainerParams {

// The parameters of creating a container, one class per provider family. Each reads and
// writes the JSON object that travels from the caller to the provider's createContainers;
// validity depends only on which keys the object holds.

/// S3-compatible providers: a name and an optional region.
class AmazonS3Like
{
public:
    AmazonS3Like();
    explicit AmazonS3Like(const QJsonObject& json);
    explicit AmazonS3Like(const QString& name);
    AmazonS3Like(const QString& name, const QString& region);

    QJsonObject json() const;
    bool isValid() const;
    const QString& name() const;
    const QString& region() const;
    bool useRegion() const;

private:
    bool m_valid = false;
    QString m_name;
    QString m_region;
};

/// Amazon S3: a name and a region, both required.
class AmazonS3
{
public:
    AmazonS3();
    explicit AmazonS3(const QJsonObject& json);
    AmazonS3(const QString& name, const QString& region);

    QJsonObject json() const;
    bool isValid() const;
    const QString& name() const;
    const QString& region() const;

private:
    bool m_valid = false;
    QString m_name;
    QString m_region;
};

/// Azure Blob: a name and the container's public access level (empty for none).
class AzureBlob
{
public:
    AzureBlob();
    explicit AzureBlob(const QJsonObject& json);
    AzureBlob(const QString& name, const QString& accessType);

    QJsonObject json() const;
    bool isValid() const;
    const QString& name() const;
    const QString& accessType() const;

private:
    bool m_valid = false;
    QString m_name;
    QString m_accessType;
};

/// Google Cloud Storage: a name, the bucket location and the storage class.
class GoogleStorage
{
public:
    GoogleStorage();
    explicit GoogleStorage(const QJsonObject& json);
    GoogleStorage(const QString& name, const QString& region, const QString& storageType);

    QJsonObject json() const;
    bool isValid() const;
    const QString& name() const;
    const QString& region() const;
    const QString& storageType() const;

private:
    bool m_valid = false;
    QString m_name;
    QString m_region;
    QString m_storageType;
};

/// Backblaze B2: a name and the bucket type.
class BackBlaze
{
public:
    BackBlaze();
    explicit BackBlaze(const QJsonObject& json);
    BackBlaze(const QString& name, const QString& accessType);

    QJsonObject json() const;
    bool isValid() const;
    const QString& name() const;
    const QString& accessType() const;

private:
    bool m_valid = false;
    QString m_name;
    QString m_accessType;
};

/// OpenStack Swift and its variants: a name.
class OpenStack
{
public:
    OpenStack();
    explicit OpenStack(const QJsonObject& json);
    explicit OpenStack(const QString& name);

    QJsonObject json() const;
    bool isValid() const;
    const QString& name() const;

private:
    bool m_valid = false;
    QString m_name;
};

} // namespace ContainerParams
} // namespace Cloud
} // namespace NRQ
