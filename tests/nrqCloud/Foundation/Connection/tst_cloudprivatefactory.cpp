#include <QtTest>

#include "connectionfixtures.h"
#include "demangledname.h"

#include "Azure/cloudazureblobprivate.h"
#include "B2/cloudbackblazeprivate.h"
#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Google/cloudgooglestorageprivate.h"
#include "S3/Amazon/cloudamazons3private.h"
#include "S3/cloudamazons3likeprivate.h"
#include "Sftp/storagesftpprivate.h"
#include "Swift/cloudopenstackprivate.h"

#include <QFile>
#include <QPluginLoader>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using namespace NRQ::Cloud;
using namespace ConnectionFixtures;
using Api::CloudPrivateFactory;
using NRQ::Core::GlobalConfig;

// The factory is one object per process and a successful plug-in load is final, so the
// failing loads run first and the successful one last (QtTest keeps declaration order).

namespace {

const char kProviderPlugin[] = "libNrqSkovelCloud";
const char kWrongInterfacePlugin[] = "libNrqWrongInterfacePlugin";

enum Creator { AmazonS3, AmazonS3Like, AzureBlob, GoogleStorage, BackBlaze, OpenStack, StorageSftp };
const QList<Creator> kAllCreators{AmazonS3, AmazonS3Like, AzureBlob, GoogleStorage,
                                  BackBlaze, OpenStack, StorageSftp};

// Takes ownership of a private part and names its class.
template <typename T>
QString describe(T* part)
{
    std::unique_ptr<T> holder(part);
    return holder ? NrqTest::demangledName(*holder) : QStringLiteral("null");
}

// For private classes not built yet: nothing can be made, so any object is a fault.
QString describeUnbuilt(const void* part)
{
    return part ? QStringLiteral("an object of a class that does not exist") : QStringLiteral("null");
}

// Calls one creator of the factory and names the class of what it returned.
QString create(Creator creator, Type type)
{
    CloudPrivateFactory& factory = CloudPrivateFactory::instance();
    switch (creator) {
    case AmazonS3: return describe(factory.createAmazonS3(type));
    case AmazonS3Like: return describe(factory.createAmazonS3Like(type));
    case AzureBlob: return describe(factory.createAzureBlob());
    case GoogleStorage: return describe(factory.createGoogleStorage());
    case BackBlaze: return describe(factory.createBackBlaze());
    case OpenStack: return describe(factory.createOpenStack());
    case StorageSftp: return describe(factory.createStorageSftp());
    }
    return QString();
}

// The InternalError message of a creator call; empty when it raised nothing.
QString failureOf(Creator creator, Type type = TypeMinio)
{
    try {
        create(creator, type);
    } catch (const Api::Exception::InternalError& error) {
        return error.message();
    }
    return QString();
}

QString libraryDir()
{
    return qEnvironmentVariable("NRQ_LIB_DIR");
}

} // namespace

Q_DECLARE_METATYPE(Creator)
Q_DECLARE_METATYPE(NRQ::Cloud::Type)

class TestCloudPrivateFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void libraryPartsWithoutPlugin_data();
    void libraryPartsWithoutPlugin();
    void missingPluginFailsEveryCreator();
    void fileThatIsNoPluginFails();
    void pluginWithWrongInterfaceFails();
    void pluginLoadsOnceFromConfiguredFolder();
    void loadedPluginIsNotLookedUpAgain();
    void pluginParts_data();
    void pluginParts();
    void pluginSharesTheLibrary();

private:
    QTemporaryDir m_dir;
};

void TestCloudPrivateFactory::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!libraryDir().isEmpty(), "NRQ_LIB_DIR is not set");
    QVERIFY(QFile::exists(QStringLiteral("%1/%2.%3").arg(libraryDir(), kProviderPlugin, kSuffix)));
    QVERIFY(QFile::exists(
        QStringLiteral("%1/%2.%3").arg(NRQ_TEST_PLUGIN_DIR, kWrongInterfacePlugin, kSuffix)));
}

void TestCloudPrivateFactory::cleanupTestCase()
{
    GlobalConfig::instance().setLoadCloudPlugin(false, QString());
}

void TestCloudPrivateFactory::libraryPartsWithoutPlugin_data()
{
    QTest::addColumn<Creator>("creator");
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("expected"); // class name; empty: the class is not built yet

    QTest::newRow("AmazonS3")
        << AmazonS3 << TypeAmazonS3 << "NRQ::Cloud::Api::CloudAmazonS3Private";
    QTest::newRow("AmazonS3 Chinese")
        << AmazonS3 << TypeAmazonS3Chinese << "NRQ::Cloud::Api::CloudAmazonS3Private";
    QTest::newRow("AmazonS3Like Minio")
        << AmazonS3Like << TypeMinio << "NRQ::Cloud::Api::CloudAmazonS3LikePrivate";
    QTest::newRow("AmazonS3Like S3Compatible")
        << AmazonS3Like << TypeS3Compatible << "NRQ::Cloud::Api::CloudAmazonS3LikePrivate";
    QTest::newRow("AzureBlob") << AzureBlob << TypeAzureBlob << "NRQ::Cloud::Api::CloudAzureBlobPrivate";
    QTest::newRow("GoogleStorage")
        << GoogleStorage << TypeGoogleStorage << "NRQ::Cloud::Api::CloudGoogleStoragePrivate";
    QTest::newRow("BackBlaze") << BackBlaze << TypeBackBlaze << "NRQ::Cloud::Api::CloudBackBlazePrivate";
    QTest::newRow("OpenStack") << OpenStack << TypeOpenstack << "NRQ::Cloud::Api::CloudOpenStackPrivate";
    QTest::newRow("StorageSftp") << StorageSftp << TypeSftp << "NRQ::Cloud::Api::StorageSftpPrivate";
}

void TestCloudPrivateFactory::libraryPartsWithoutPlugin()
{
    QFETCH(Creator, creator);
    QFETCH(Type, type);
    QFETCH(QString, expected);

    // Not requested: the folder and name are never looked at.
    GlobalConfig::instance().setPluginPath(m_dir.filePath(QStringLiteral("no-such-folder")));
    GlobalConfig::instance().setLoadCloudPlugin(false, QStringLiteral("libNoSuchPlugin"));

    LogCapture log;
    if (expected.isEmpty()) {
        QVERIFY(failureOf(creator, type).startsWith(
            QStringLiteral("Cloud private part is not available, provider:")));
        QCOMPARE(log.matching(QStringLiteral("(library)")).size(), 1);
    } else {
        QCOMPARE(create(creator, type), expected);
    }
    QVERIFY(log.matching(QStringLiteral("plugin")).isEmpty());
}

void TestCloudPrivateFactory::missingPluginFailsEveryCreator()
{
    const QString folder = m_dir.path();
    GlobalConfig::instance().setPluginPath(folder);
    GlobalConfig::instance().setLoadCloudPlugin(true, QStringLiteral("libNoSuchPlugin"));
    const QString path = QStringLiteral("%1/libNoSuchPlugin.%2").arg(folder, kSuffix);

    LogCapture log;
    for (Creator creator : kAllCreators)
        QCOMPARE(failureOf(creator), QStringLiteral("Custom cloud plugin doesn't exist"));

    // Every attempt looks again and logs the path again.
    const QStringList missing = log.matching(QStringLiteral("Custom cloud plugin doesn't exist: path"));
    QCOMPARE(missing.size(), kAllCreators.size());
    for (const QString& line : missing)
        QVERIFY2(line.endsWith(path), qPrintable(line));
    QCOMPARE(log.matching(QStringLiteral("Load Custom Cloud plugin")).size(), kAllCreators.size());
}

void TestCloudPrivateFactory::fileThatIsNoPluginFails()
{
    QFile fake(m_dir.filePath(QStringLiteral("libNotAPlugin.%1").arg(kSuffix)));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("this is not a shared library\n");
    fake.close();

    GlobalConfig::instance().setPluginPath(m_dir.path());
    GlobalConfig::instance().setLoadCloudPlugin(true, QStringLiteral("libNotAPlugin"));

    LogCapture log;
    const QString prefix = QStringLiteral("Error on load Custom Cloud plugin, message: ");
    const QString message = failureOf(AmazonS3Like);
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    QVERIFY2(message.size() > prefix.size(), "the loader's reason is missing");
    QCOMPARE(log.matching(message).size(), 1);
}

void TestCloudPrivateFactory::pluginWithWrongInterfaceFails()
{
    GlobalConfig::instance().setPluginPath(QStringLiteral(NRQ_TEST_PLUGIN_DIR));
    GlobalConfig::instance().setLoadCloudPlugin(true, QString::fromLatin1(kWrongInterfacePlugin));

    LogCapture log;
    const QString expected = QStringLiteral("Error on load Custom Cloud plugin. Interface is corrupted");
    QCOMPARE(failureOf(AmazonS3Like), expected);
    QCOMPARE(log.matching(expected).size(), 1);
    // A failed load is not final: the next request tries (and fails) again.
    QCOMPARE(failureOf(OpenStack), expected);
    QCOMPARE(log.matching(expected).size(), 2);
}

void TestCloudPrivateFactory::pluginLoadsOnceFromConfiguredFolder()
{
    // A folder ending in "/" gives a doubled separator, which the file system accepts.
    GlobalConfig::instance().setPluginPath(libraryDir() + QLatin1Char('/'));
    GlobalConfig::instance().setLoadCloudPlugin(true, QString::fromLatin1(kProviderPlugin));

    LogCapture log;
    QList<QThread*> threads;
    // The threads' own: one that outlives a failed wait below counts into nothing freed.
    struct Counts
    {
        QAtomicInt loaded;
        QAtomicInt failed;
    };
    const auto counts = std::make_shared<Counts>();
    for (int i = 0; i < 8; ++i) {
        threads.append(QThread::create([counts] {
            try {
                if (CloudPrivateFactory::instance().loadCustomCloudPlugin())
                    counts->loaded.fetchAndAddOrdered(1);
            } catch (const Api::Exception::Base&) {
                counts->failed.fetchAndAddOrdered(1);
            }
        }));
    }
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }

    QCOMPARE(counts->failed.loadAcquire(), 0);
    QCOMPARE(counts->loaded.loadAcquire(), 8);
    QCOMPARE(log.matching(QStringLiteral("Load Custom Cloud plugin")).size(), 1);
    QVERIFY(QPluginLoader(QStringLiteral("%1/%2.%3").arg(libraryDir(), kProviderPlugin, kSuffix))
                .isLoaded());
}

void TestCloudPrivateFactory::loadedPluginIsNotLookedUpAgain()
{
    GlobalConfig::instance().setPluginPath(m_dir.filePath(QStringLiteral("no-such-folder")));
    GlobalConfig::instance().setLoadCloudPlugin(true, QStringLiteral("libNoSuchPlugin"));

    LogCapture log;
    QVERIFY(CloudPrivateFactory::instance().loadCustomCloudPlugin());
    QCOMPARE(create(AmazonS3Like, TypeMinio), QStringLiteral("NRQ::Cloud::Api::CloudAmazonS3LikePrivate"));
    QVERIFY2(log.all().isEmpty(), qPrintable(log.all().join(QLatin1Char('\n'))));
}

void TestCloudPrivateFactory::pluginParts_data()
{
    libraryPartsWithoutPlugin_data();
}

void TestCloudPrivateFactory::pluginParts()
{
    QFETCH(Creator, creator);
    QFETCH(Type, type);
    QFETCH(QString, expected);

    GlobalConfig::instance().setLoadCloudPlugin(true, QString::fromLatin1(kProviderPlugin));

    LogCapture log;
    if (expected.isEmpty()) {
        // The plug-in has no part for a provider that is not built; the factory refuses null.
        QVERIFY(failureOf(creator, type).startsWith(
            QStringLiteral("Cloud private part is not available, provider:")));
        QCOMPARE(log.matching(QStringLiteral("(custom cloud plugin)")).size(), 1);
    } else {
        QCOMPARE(create(creator, type), expected);
        QVERIFY(log.all().isEmpty());
    }
}

void TestCloudPrivateFactory::pluginSharesTheLibrary()
{
#if defined(Q_OS_LINUX)
    // The plug-in must use the process's own libnrqCloud, not bring a second copy.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly | QIODevice::Text));
    QSet<QString> cloudLibraries;
    bool pluginMapped = false;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash));
        const QString name = file.section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1String("libnrqCloud.so")))
            cloudLibraries.insert(QFileInfo(file).canonicalFilePath());
        if (name.startsWith(QLatin1String(kProviderPlugin)))
            pluginMapped = true;
    }
    QVERIFY(pluginMapped);
    QCOMPARE(cloudLibraries.size(), 1);
#else
    QSKIP("reads the Linux memory map");
#endif
}

QTEST_GUILESS_MAIN(TestCloudPrivateFactory)
#include "tst_cloudprivatefactory.moc"
