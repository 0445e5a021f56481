#include "Foundation/Connection/cloudprivatefactory.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/icloudprivatefactoryplugin.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>
#include <QObject>
#include <QPluginLoader>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

#if defined(Q_OS_MACOS)
const char* const PluginSuffix = "dylib";
#elif defined(Q_OS_WIN)
const char* const PluginSuffix = "dll";
#else
const char* const PluginSuffix = "so";
#endif

// The sanitizer runtime refuses libraries opened with RTLD_DEEPBIND.
#if defined(__SANITIZE_ADDRESS__)
const QLibrary::LoadHints PluginLoadHints;
#else
const QLibrary::LoadHints PluginLoadHints = QLibrary::DeepBindHint;
#endif

// Connection constructors keep the result without a test, so null never leaves the factory.
template <typename T>
T* required(T* part, const QString& provider, bool fromPlugin)
{
    if (part)
        return part;
    const QString message = QObject::tr("Cloud private part is not available, provider:") + QLatin1Char(' ')
                            + provider;
    NrqDebug("NRC").error() << message << (fromPlugin ? "(custom cloud plugin)" : "(library)");
    throw Exception::InternalError(message);
}

} // namespace

CloudPrivateFactory::CloudPrivateFactory() = default;

CloudPrivateFactory& CloudPrivateFactory::instance()
{
    static CloudPrivateFactory factory;
    return factory;
}

bool CloudPrivateFactory::registerErased(PartKind kind, ErasedCreator creator)
{
    QMutexLocker locker(&m_ownMutex);
    if (m_own.contains(static_cast<int>(kind))) {
        NrqDebug("NRC").warning() << "Cloud private part registered twice, kind:" << static_cast<int>(kind);
        return false;
    }
    m_own.insert(static_cast<int>(kind), std::move(creator));
    return true;
}

void* CloudPrivateFactory::createErased(PartKind kind, Type type)
{
    ErasedCreator creator;
    {
        QMutexLocker locker(&m_ownMutex);
        creator = m_own.value(static_cast<int>(kind));
    }
    return creator ? creator(type) : nullptr;
}

CloudPrivateFactory::~CloudPrivateFactory()
{
    if (m_root)
        delete m_plugin;
    m_plugin = nullptr;
}

ICloudPrivateFactoryPlugin* CloudPrivateFactory::requestedPlugin()
{
    if (!Core::GlobalConfig::instance().needLoadCloudPlugin())
        return nullptr;
    loadCustomCloudPlugin();
    QMutexLocker locker(&m_mutex);
    return m_plugin;
}

CloudAmazonS3Private* CloudPrivateFactory::createAmazonS3(Type type)
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createAmazonS3(type), cloudTypeName(type), true);
    return required(own<PartKind::AmazonS3>(type), cloudTypeName(type), false);
}

CloudAmazonS3LikePrivate* CloudPrivateFactory::createAmazonS3Like(Type type)
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createAmazonS3Like(type), cloudTypeName(type), true);
    return required(own<PartKind::AmazonS3Like>(type), cloudTypeName(type), false);
}

CloudAzureBlobPrivate* CloudPrivateFactory::createAzureBlob()
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createAzureBlob(), TypeName::AzureBlob, true);
    return required(own<PartKind::AzureBlob>(TypeAzureBlob), TypeName::AzureBlob, false);
}

CloudGoogleStoragePrivate* CloudPrivateFactory::createGoogleStorage()
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createGoogleStorage(), TypeName::GoogleStorage, true);
    return required(own<PartKind::GoogleStorage>(TypeGoogleStorage), TypeName::GoogleStorage, false);
}

CloudBackBlazePrivate* CloudPrivateFactory::createBackBlaze()
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createBackBlaze(), TypeName::BackBlaze, true);
    return required(own<PartKind::BackBlaze>(TypeBackBlaze), TypeName::BackBlaze, false);
}

CloudOpenStackPrivate* CloudPrivateFactory::createOpenStack()
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createOpenStack(), TypeName::Openstack, true);
    return required(own<PartKind::OpenStack>(TypeOpenstack), TypeName::Openstack, false);
}

StorageSftpPrivate* CloudPrivateFactory::createStorageSftp()
{
    if (ICloudPrivateFactoryPlugin* plugin = requestedPlugin())
        return required(plugin->createStorageSftp(), TypeName::Sftp, true);
    return required(own<PartKind::StorageSftp>(TypeSftp), TypeName::Sftp, false);
}

bool CloudPrivateFactory::loadCustomCloudPlugin()
{
    QMutexLocker locker(&m_mutex);
    if (m_loaded)
        return true;

    NrqDebug("NRC").debug() << "Load Custom Cloud plugin";

    const Core::GlobalConfig& config = Core::GlobalConfig::instance();
    const QString path = QStringLiteral("%1/%2.%3")
                             .arg(config.pluginPath(), config.cloudPluginName(),
                                  QLatin1String(PluginSuffix));

    if (!QFileInfo::exists(path)) {
        NrqDebug("NRC").error() << "Custom cloud plugin doesn't exist: path" << path;
        throw Exception::InternalError(QObject::tr("Custom cloud plugin doesn't exist"));
    }

    QPluginLoader loader(path);
    loader.setLoadHints(PluginLoadHints);
    QObject* root = loader.instance();
    if (!root) {
        const QString message = QStringLiteral("%1 %2").arg(
            QObject::tr("Error on load Custom Cloud plugin, message:"), loader.errorString());
        NrqDebug("NRC").error() << message;
        throw Exception::InternalError(message);
    }

    ICloudPrivateFactoryPlugin* plugin = qobject_cast<ICloudPrivateFactoryPlugin*>(root);
    if (!plugin) {
        const QString message = QObject::tr("Error on load Custom Cloud plugin. Interface is corrupted");
        NrqDebug("NRC").error() << message;
        throw Exception::InternalError(message);
    }

    m_plugin = plugin;
    m_root = root;
    m_loaded = true;
    // The loader goes out of scope without unloading: the plug-in stays for the whole process.
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
