#pragma once

// Keys of an account configuration (CloudConfig) and the fixed values some of
// them take: the keys every connection shares, then the settings each
// provider connection reads. A text may appear under two providers.

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Config {

// Shared by every connection.
inline const QString CloudType = QLatin1String("CloudType");
inline const QString CloudId = QLatin1String("CloudId");
inline const QString UseSsl = QLatin1String("UseSsl");
inline const QString Endpoint = QLatin1String("Endpoint");

// S3 family (Amazon S3 and every S3-compatible type).
namespace S3 {
inline const QString AccessKey = QLatin1String("AccessKey");
inline const QString SecretKey = QLatin1String("SecretKey");
inline const QString Region = QLatin1String("Region");
inline const QString Signature = QLatin1String("Signature");
inline const QString SignatureV2 = QLatin1String("V2");
inline const QString SignatureV4 = QLatin1String("V4");
} // namespace S3

// Amazon S3 only.
namespace AmazonS3 {
inline const QString UseAccelerate = QLatin1String("UseAccelerate");
inline const QString UseSSE = QLatin1String("UseSSE");
inline const QString StorageClass = QLatin1String("StorageClass");
inline const QString StorageClassStandard = QLatin1String("Standard");
inline const QString StorageClassStandardIA = QLatin1String("Standard-IA");
inline const QString StorageClassRRS = QLatin1String("RRS");
inline const QString StorageClassGlacier = QLatin1String("Glacier");
inline const QString StorageClassOneZoneIa = QLatin1String("OneZoneIa");
inline const QString StorageClassIntelligentTiering = QLatin1String("IntelligentTiering");
inline const QString StorageClassGlacierDeepArchive = QLatin1String("GlacierDeepArchive");
// Archive option of the operation engine.
inline const QString ArchiveGlacier = QLatin1String("Glacier");
} // namespace AmazonS3

namespace AzureBlob {
inline const QString Username = QLatin1String("Username");
inline const QString Password = QLatin1String("Password");
inline const QString StorageClass = QLatin1String("StorageClass");
inline const QString StorageClassDefault = QLatin1String("Default");
inline const QString StorageClassHot = QLatin1String("Hot");
inline const QString StorageClassCool = QLatin1String("Cool");
inline const QString StorageClassArchive = QLatin1String("Archive");
// Account kind; it decides the endpoint suffix together with "Endpoint".
inline const QString AccountType = QLatin1String("Type");
inline const QString AccountTypePublic = QLatin1String("Public");
inline const QString AccountTypeGermany = QLatin1String("Germany");
inline const QString AccountTypeChina = QLatin1String("China");
inline const QString AccountTypeGovernment = QLatin1String("Government");
inline const QString AccountTypeAzureStack = QLatin1String("AzureStack");
} // namespace AzureBlob

namespace BackBlaze {
inline const QString AccountId = QLatin1String("AccountId");
inline const QString ApplicationKey = QLatin1String("ApplicationKey");
inline const QString TestMode = QLatin1String("TestMode");
} // namespace BackBlaze

namespace GoogleStorage {
inline const QString AuthType = QLatin1String("AuthType");
inline const QString AccessKey = QLatin1String("AccessKey");
inline const QString SecretKey = QLatin1String("SecretKey");
inline const QString ServiceAccount = QLatin1String("ServiceAccount");
inline const QString ProjectId = QLatin1String("ProjectId");
inline const QString PrivateKey = QLatin1String("PrivateKey");
// Installed-application authorization.
inline const QString OAuthProjectId = QLatin1String("ProjectId");
inline const QString InitCode = QLatin1String("InitCode");
inline const QString RefreshToken = QLatin1String("RefreshToken");
} // namespace GoogleStorage

namespace OpenStack {
inline const QString Username = QLatin1String("Username");
inline const QString ApiKey = QLatin1String("ApiKey");
inline const QString UseInternalUrl = QLatin1String("UseInternalUrl");
inline const QString AuthType = QLatin1String("AuthType");
inline const QString SegmentPrefix = QLatin1String("SegmentPrefix");
// Whether a temporary URL may store a new temp-URL key in an account that has none.
inline const QString CreateTempUrlKey = QLatin1String("CreateTempUrlKey");
// Keystone version 2.
inline const QString TenantName = QLatin1String("TenantName");
inline const QString TenantId = QLatin1String("TenantId");
inline const QString Region = QLatin1String("Region");
// Keystone version 3.
inline const QString RegionV3 = QLatin1String("Region");
inline const QString DomainName = QLatin1String("DomainName");
inline const QString DomainId = QLatin1String("DomainId");
inline const QString UseScope = QLatin1String("UseScope");
inline const QString ProjectName = QLatin1String("ProjectName");
inline const QString ProjectId = QLatin1String("ProjectId");
} // namespace OpenStack

namespace FileSystem {
inline const QString Path = QLatin1String("Path");
/// true: a new file reaches the disk before the upload reports success, also where no old
/// file is replaced (the upload of a move, whose source is removed next).
inline const QString SyncNewFiles = QLatin1String("SyncNewFiles");
} // namespace FileSystem

// Network-storage base of the SFTP connection.
namespace Network {
inline const QString Address = QLatin1String("Address");
inline const QString Port = QLatin1String("Port");
inline const QString KeepAlive = QLatin1String("KeepAlive");
inline const QString UseProxy = QLatin1String("UseProxy");
} // namespace Network

namespace Sftp {
inline const QString Path = QLatin1String("Path");
inline const QString User = QLatin1String("User");
inline const QString Password = QLatin1String("Password");
inline const QString PrivateKey = QLatin1String("PrivateKey");
// Passphrase of an encrypted private key.
inline const QString Passphrase = QLatin1String("Passphrase");
// SHA-256 fingerprint ("SHA256:...") the server's host key must have; the known-hosts
// file is then not consulted.
inline const QString HostKeySha256 = QLatin1String("HostKeySha256");
// Known-hosts file; default: "sftp_known_hosts" in the certificate folder.
inline const QString KnownHostsFile = QLatin1String("KnownHostsFile");
// The application's private temporary folder, for the key file.
inline const QString TemporaryPath = QLatin1String("TemporaryPath");
} // namespace Sftp

} // namespace Config
} // namespace Cloud
} // namespace NRQ
