#pragma once

#include "Foundation/cloudtype.h"

#include <QHash>
#include <QMutex>
#include <QPointer>

#include <functional>

class QObject;

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudAmazonS3Private;
class CloudAmazonS3LikePrivate;
class CloudAzureBlobPrivate;
class CloudGoogleStoragePrivate;
class CloudBackBlazePrivate;
class CloudOpenStackPrivate;
class StorageSftpPrivate;
class ICloudPrivateFactoryPlugin;

/// The kinds of private part, one for each creation operation of the plug-in interface.
enum class PartKind { AmazonS3, AmazonS3Like, AzureBlob, GoogleStorage, BackBlaze, OpenStack, StorageSftp };

template <PartKind Kind>
struct PartOf;
template <> struct PartOf<PartKind::AmazonS3> { using Type = CloudAmazonS3Private; };
template <> struct PartOf<PartKind::AmazonS3Like> { using Type = CloudAmazonS3LikePrivate; };
template <> struct PartOf<PartKind::AzureBlob> { using Type = CloudAzureBlobPrivate; };
template <> struct PartOf<PartKind::GoogleStorage> { using Type = CloudGoogleStoragePrivate; };
template <> struct PartOf<PartKind::BackBlaze> { using Type = CloudBackBlazePrivate; };
template <> struct PartOf<PartKind::OpenStack> { using Type = CloudOpenStackPrivate; };
template <> struct PartOf<PartKind::StorageSftp> { using Type = StorageSftpPrivate; };

/// Supplies the private parts of the provider connections: the library's own classes, which
/// each provider folder registers, or, when the configuration asks for the provider plug-in,
/// the plug-in's objects. Every create operation returns a new object owned by the caller and
/// never null: it raises Exception::InternalError instead.
class CloudPrivateFactory
{
public:
    // Out of line, so the plug-in reaches the library's one instance.
    static CloudPrivateFactory& instance();

    ~CloudPrivateFactory();

    CloudAmazonS3Private* createAmazonS3(Type type);
    CloudAmazonS3LikePrivate* createAmazonS3Like(Type type);
    CloudAzureBlobPrivate* createAzureBlob();
    CloudGoogleStoragePrivate* createGoogleStorage();
    CloudBackBlazePrivate* createBackBlaze();
    CloudOpenStackPrivate* createOpenStack();
    StorageSftpPrivate* createStorageSftp();

    /// Registers the library's own creator of a kind of private part (one per kind).
    template <PartKind Kind>
    bool registerOwn(std::function<typename PartOf<Kind>::Type*(Type)> creator)
    {
        if (!creator)
            return false;
        return registerErased(Kind, [creator](Type type) -> void* { return creator(type); });
    }

    /// The library's own private part, never the plug-in's; null when the kind is not registered.
    template <PartKind Kind>
    typename PartOf<Kind>::Type* own(Type type)
    {
        return static_cast<typename PartOf<Kind>::Type*>(createErased(Kind, type));
    }

    /// Loads the plug-in once (folder and name from GlobalConfig); raises InternalError on failure.
    bool loadCustomCloudPlugin();

    CloudPrivateFactory(const CloudPrivateFactory&) = delete;
    CloudPrivateFactory& operator=(const CloudPrivateFactory&) = delete;

private:
    CloudPrivateFactory();

    /// The plug-in when the configuration asks for it (loading it first), else null.
    ICloudPrivateFactoryPlugin* requestedPlugin();

    using ErasedCreator = std::function<void*(Type)>;
    bool registerErased(PartKind kind, ErasedCreator creator);
    void* createErased(PartKind kind, Type type);

    QMutex m_ownMutex;
    QHash<int, ErasedCreator> m_own;

    QMutex m_mutex;
    bool m_loaded = false;
    ICloudPrivateFactoryPlugin* m_plugin = nullptr;
    // Guards the delete at exit in case Qt's library clean-up destroyed the root object first.
    QPointer<QObject> m_root;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
