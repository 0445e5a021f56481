/*
 * Sets up a complete local Google account for a test and builds the configuration maps that reach
 * it. A test program calls initProcess() once, which makes the key files and finds Python; after
 * that a test builds a GoogleFixture, picks one of the configuration maps and passes it to
 * connect(). The constructor points the library's process-wide settings at its own service and the
 * destructor resets them, so two fixtures must not be alive at once. The key files and the Python
 * path are made once and shared by every fixture of the process.
 */
#pragma once

// What every Google test needs: the stand-in service with an HMAC key, a service account,
// an installed-application client and one bucket; the OAuth2 endpoints and credentials of
// the library pointed at it; account configurations of the three authorization types;
// service-account key files made with the openssl command at test time; Python with
// cryptography for independent signature checks; every log line kept.

#include "logcapture.h"
#include "thrown.h"
#include "googlefakeservice.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Google/cloudgooglestorage.h"
#include "Google/cloudgooglestorageprivate.h"
#include "Google/googlerefreshtokens.h"
#include "Google/googleresumablesessions.h"
#include "Google/googlestoragesettings.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace NrqTest {

namespace GoogleApi = NRQ::Cloud::Api;

using GoogleLog = LogCapture;

/// Service-account key files made with the openssl command: one RSA key in a legacy
/// PKCS#12 file (RC2/3DES, what the provider hands out) and in a current one (AES).
class GoogleKeyFiles
{
public:
    // Locks both PKCS#12 files and is also given to the library by the GoogleFixture constructor;
    // the two uses have to agree or the library can't open the key files.
    static constexpr const char* Password = "fixturepwd";

    // The && chain stops at the first failing command and leaves its message in errorString(). The
    // req step has to come first, since every later command reads the key.pem it writes and both
    // exports also need cert.pem.
    bool create()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString password = QStringLiteral("pass:") + QLatin1String(Password);
        // -nodes leaves key.pem unencrypted, so the later commands can read it without asking for
        // a password.
        return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2", "-subj",
                    "/CN=fixture@test-project.iam.gserviceaccount.com", "-keyout", path("key.pem"), "-out",
                    path("cert.pem")})
            && run({"pkcs12", "-export", "-legacy", "-inkey", path("key.pem"), "-in", path("cert.pem"), "-name",
                    "privatekey", "-passout", password, "-out", path("legacy.p12")})
            && run({"pkcs12", "-export", "-inkey", path("key.pem"), "-in", path("cert.pem"), "-passout", password,
                    "-out", path("modern.p12")})
            && run({"pkey", "-in", path("key.pem"), "-pubout", "-out", path("public.pem")});
    }

    QString errorString() const { return m_error; }
    QByteArray legacy() const { return read("legacy.p12"); }
    QByteArray modern() const { return read("modern.p12"); }
    QByteArray publicKeyPem() const { return read("public.pem"); }
    QByteArray privateKeyPem() const { return read("key.pem"); }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private:
    bool fail(const QString& message)
    {
        m_error = message;
        return false;
    }
    bool run(const QList<QString>& arguments)
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            return fail(QStringLiteral("openssl command not found"));
        QProcess process;
        // openssl reports errors on stderr; merging the channels lets readAll() below pick them up
        // for the message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(openssl, arguments);
        // waitForFinished() is also false when the process never started or took over 60 seconds.
        // The exit code means something just after a normal exit, so it is tested last.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return fail(QStringLiteral("openssl %1: %2")
                            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll())));
        return true;
    }
    // An unreadable file gives an empty array instead of an error; initProcess() depends on that
    // to notice a missing legacy key file.
    QByteArray read(const char* name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_error;
};

class GoogleFixture
{
public:
    static constexpr const char* AccessKey = "GOOG1EXAMPLEACCESSKEY";
    static constexpr const char* SecretKey = "example/secret+key=0123456789";
    static constexpr const char* ServiceAccount = "fixture@test-project.iam.gserviceaccount.com";
    static constexpr const char* Project = "test-project";
    static constexpr const char* ClientId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.fixture.invalid";
    static constexpr const char* ClientSecret = "client-secret+/=value";
    static constexpr const char* Bucket = "photos-bucket";
    static constexpr const char* AccountId = "{3e1c7a52-8d0f-4b6e-9a21-5c4d3b2a1f00}";

    // The second static runs create() on the first call and never again, even after a failure. Its
    // result is dropped, so a failure has to be noticed from the file contents, with the reason in
    // errorString().
    static GoogleKeyFiles& keys()
    {
        static GoogleKeyFiles files;
        static const bool made = files.create();
        Q_UNUSED(made)
        return files;
    }

    /// Python 3 with cryptography (Debian's /usr/bin/python3 has it); empty when there is none.
    static QString python()
    {
        static const QString found = NrqTestPeers::pythonWith(QStringLiteral("cryptography"));
        return found;
    }

    /// Test-program set-up: key files, short retry pauses, every log line kept.
    static bool initProcess(QString* error)
    {
        if (keys().legacy().isEmpty()) {
            *error = keys().errorString();
            return false;
        }
        if (python().isEmpty()) {
            *error = QStringLiteral("no python3 with the cryptography module (Debian: python3-cryptography)");
            return false;
        }
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        config.setSslEnableVerifyPeer(true);
        config.setRetryTimeout(1);
        GoogleLog::install();
        return true;
    }

    // Registers the credentials with the service first, then points the library at it. reset()
    // comes before the setters because it would wipe them, and it also removes what an earlier
    // test left. The log is cleared last, so that a test sees no lines from this set-up.
    GoogleFixture()
    {
        service.addHmacKey(AccessKey, SecretKey);
        service.addServiceAccount(ServiceAccount, keys().publicKeyPem(), python());
        service.setProject(Project);
        service.setClient(ClientId, ClientSecret);
        service.addBucket(Bucket);

        GoogleApi::GoogleStorageSettings& settings = GoogleApi::GoogleStorageSettings::instance();
        settings.reset();
        settings.setInstalledApplicationClient(ClientId, ClientSecret);
        settings.setKeyFilePassword(GoogleKeyFiles::Password);
        settings.setTokenEndpoint(service.tokenUrl());
        settings.setRefreshEndpoint(service.refreshUrl());
        settings.setTokenInfoEndpoint(service.tokenInfoUrl());
        GoogleApi::GoogleRefreshTokens::instance().clear();
        GoogleApi::GoogleRefreshTokens::instance().setObserver(nullptr);
        GoogleLog::clear();
    }

    // The settings hold URLs of service, which is destroyed right after this body, so they must be
    // dropped here. An observer may refer to locals of the test that is ending.
    ~GoogleFixture()
    {
        GoogleApi::GoogleStorageSettings::instance().reset();
        GoogleApi::GoogleRefreshTokens::instance().setObserver(nullptr);
    }

    QVariantMap base() const
    {
        return {{QStringLiteral("CloudType"), QStringLiteral("GoogleStorage")},
                {QStringLiteral("CloudId"), QLatin1String(AccountId)},
                {QStringLiteral("Endpoint"), service.endpoint()},
                {QStringLiteral("UseSsl"), false}};
    }

    QVariantMap hmacConfig(const QByteArray& access = AccessKey, const QByteArray& secret = SecretKey) const
    {
        QVariantMap config = base();
        config.insert(QStringLiteral("AuthType"), 0);
        config.insert(QStringLiteral("AccessKey"), QString::fromLatin1(access));
        config.insert(QStringLiteral("SecretKey"), QString::fromLatin1(secret));
        return config;
    }

    // A null argument selects the legacy key file, while QByteArray("") is empty but not null and
    // so gives an empty PrivateKey.
    QVariantMap serviceAccountConfig(const QByteArray& keyFile = QByteArray()) const
    {
        QVariantMap config = base();
        config.insert(QStringLiteral("AuthType"), 1);
        config.insert(QStringLiteral("ServiceAccount"), QLatin1String(ServiceAccount));
        config.insert(QStringLiteral("ProjectId"), QLatin1String(Project));
        config.insert(QStringLiteral("PrivateKey"),
                      QString::fromLatin1((keyFile.isNull() ? keys().legacy() : keyFile).toBase64()));
        return config;
    }

    /// With a fresh one-time code of the service, or with the refresh token given.
    QVariantMap installedConfig(const QByteArray& refreshToken = QByteArray())
    {
        QVariantMap config = base();
        config.insert(QStringLiteral("AuthType"), 2);
        config.insert(QStringLiteral("ProjectId"), QLatin1String(Project));
        // Each call without a token registers another code with the service, which is why this
        // method isn't const. The map carries one of the two keys, not both.
        if (refreshToken.isEmpty())
            config.insert(QStringLiteral("InitCode"), QString::fromLatin1(service.addAuthorizationCode()));
        else
            config.insert(QStringLiteral("RefreshToken"), QString::fromLatin1(refreshToken));
        return config;
    }

    /// A connection made as the engine makes it, through the connection factory.
    static std::unique_ptr<GoogleApi::CloudGoogleStorage> connect(const QVariantMap& settings)
    {
        // The result is null when the factory makes nothing or an object of another type; the
        // latter is deleted here because nobody else would own it.
        GoogleApi::IConnection* made = GoogleApi::CloudFactory::create(settings);
        auto* google = dynamic_cast<GoogleApi::CloudGoogleStorage*>(made);
        if (!google)
            delete made;
        return std::unique_ptr<GoogleApi::CloudGoogleStorage>(google);
    }

    GoogleFakeService service;
};

} // namespace NrqTest
