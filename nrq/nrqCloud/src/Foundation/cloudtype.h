#pragma once

// Provider types: the enumeration, its name table, the type sets and one
// name constant per type. Including this header also gives the shared
// configuration names (cloudconfignames.h).
//
// The constants are C++17 inline variables: the whole process shares one copy,
// and within every translation unit they are built before anything declared
// after this include, so other constants may be built from them.

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {

/// Provider type of a storage account, stored as an int; TypeNone (-1) is the
/// result of looking up an unknown name. There is no 0 and no 32.
enum Type : int {
    TypeNone = -1,
    TypeFileSystem = 1,
    TypeAmazonS3 = 2,
    TypeAzureBlob = 3,
    TypeOracleCloud = 4,
    TypeRackspace = 5,
    TypeOpenstack = 6,
    TypeGoogleStorage = 7,
    TypeSoftLayer = 8,
    TypeHPCloud = 9,
    TypeHPHelion = 10,
    TypeS3Compatible = 11,
    TypeScality = 12,
    TypeDreamObjects = 13,
    TypeCloudian = 14,
    TypeThinkOn = 15,
    TypeAruba = 16,
    TypeTiscali = 17,
    TypeSeeweb = 18,
    TypeCenturyLink = 19,
    TypeAmazonS3Chinese = 20,
    TypeMinio = 21,
    TypeDunkel = 22,
    TypeConnectria = 23,
    TypeHostEurope = 24,
    TypeGreenQloud = 25,
    TypeConstant = 26,
    TypeWebzilla = 27,
    TypeVerizon = 28,
    TypePellox = 29,
    TypeAlibabaCloud = 30,
    TypeBackBlaze = 31,
    TypeSftp = 33,
    TypeNrqZkPellox = 34,
    TypeNrqZkPelloxStage = 35,
    TypePelloxStage = 36,
    TypeNrqZkAmazonS3 = 37,
    TypeRvmCloud = 38
};

/// Configuration of one account connection: the shared keys and the
/// provider's own settings (cloudconfignames.h).
using CloudConfig = QVariantMap;

/// S3-protocol provider types other than the Amazon S3 ones.
inline const QSet<Type> S3CompatibleTypes{
    TypeS3Compatible, TypeScality, TypeDreamObjects, TypeCloudian, TypeThinkOn,
    TypeAruba, TypeTiscali, TypeSeeweb, TypeCenturyLink, TypeMinio, TypeDunkel,
    TypeConnectria, TypeHostEurope, TypeGreenQloud, TypeConstant, TypeWebzilla,
    TypeVerizon, TypePellox, TypeAlibabaCloud, TypeNrqZkPellox,
    TypeNrqZkPelloxStage, TypePelloxStage};

/// The Amazon S3 types.
inline const QSet<Type> AmazonS3Types{TypeAmazonS3, TypeAmazonS3Chinese, TypeNrqZkAmazonS3};

/// The Swift-family types and Google Cloud Storage.
inline const QSet<Type> OpenStackAndGoogleTypes{
    TypeOracleCloud, TypeRackspace, TypeOpenstack, TypeGoogleStorage,
    TypeSoftLayer, TypeHPCloud, TypeHPHelion};

/// The SFTP type.
inline const QSet<Type> SftpTypes{TypeSftp};

/// Name of every type, as stored in "CloudType"; ordered by type value.
inline const QMap<Type, QString> CloudTypeNames{
    {TypeFileSystem, QLatin1String("FileSystem")},
    {TypeAmazonS3, QLatin1String("AmazonS3")},
    {TypeAzureBlob, QLatin1String("AzureBlob")},
    {TypeOracleCloud, QLatin1String("OracleCloud")},
    {TypeRackspace, QLatin1String("Rackspace")},
    {TypeOpenstack, QLatin1String("Openstack")},
    {TypeGoogleStorage, QLatin1String("GoogleStorage")},
    {TypeSoftLayer, QLatin1String("SoftLayer")},
    {TypeHPCloud, QLatin1String("HPCloud")},
    {TypeHPHelion, QLatin1String("HPHelion")},
    {TypeS3Compatible, QLatin1String("S3Compatible")},
    {TypeScality, QLatin1String("Scality")},
    {TypeDreamObjects, QLatin1String("DreamObjects")},
    {TypeCloudian, QLatin1String("Cloudian")},
    {TypeThinkOn, QLatin1String("ThinkOn")},
    {TypeAruba, QLatin1String("Aruba")},
    {TypeTiscali, QLatin1String("Tiscali")},
    {TypeSeeweb, QLatin1String("Seeweb")},
    {TypeCenturyLink, QLatin1String("CenturyLink")},
    {TypeAmazonS3Chinese, QLatin1String("AmazonS3Chinese")},
    {TypeMinio, QLatin1String("Minio")},
    {TypeDunkel, QLatin1String("Dunkel")},
    {TypeConnectria, QLatin1String("Connectria")},
    {TypeHostEurope, QLatin1String("HostEurope")},
    {TypeGreenQloud, QLatin1String("GreenQloud")},
    {TypeConstant, QLatin1String("Constant")},
    {TypeWebzilla, QLatin1String("Webzilla")},
    {TypeVerizon, QLatin1String("Verizon")},
    {TypePellox, QLatin1String("Pellox")},
    {TypeAlibabaCloud, QLatin1String("AlibabaCloud")},
    {TypeBackBlaze, QLatin1String("BackBlaze")},
    {TypeSftp, QLatin1String("Sftp")},
    {TypeNrqZkPellox, QLatin1String("Pellox (ZK)")},
    {TypeNrqZkPelloxStage, QLatin1String("Pellox (ZK) Stage")},
    {TypePelloxStage, QLatin1String("Pellox Stage")},
    {TypeNrqZkAmazonS3, QLatin1String("AmazonS3 (ZK)")},
    {TypeRvmCloud, QLatin1String("RVM_CLOUD")}};

/// Name of a type; an empty text for a value without a name.
QString cloudTypeName(Type type);

/// Type whose name equals the text exactly (case-sensitive); TypeNone when
/// no name matches.
Type cloudTypeFromName(const QString& name);

/// One constant per type, equal to its name in CloudTypeNames.
namespace TypeName {
inline const QString FileSystem = CloudTypeNames.value(TypeFileSystem);
inline const QString AmazonS3 = CloudTypeNames.value(TypeAmazonS3);
inline const QString AzureBlob = CloudTypeNames.value(TypeAzureBlob);
inline const QString OracleCloud = CloudTypeNames.value(TypeOracleCloud);
inline const QString Rackspace = CloudTypeNames.value(TypeRackspace);
inline const QString Openstack = CloudTypeNames.value(TypeOpenstack);
inline const QString GoogleStorage = CloudTypeNames.value(TypeGoogleStorage);
inline const QString SoftLayer = CloudTypeNames.value(TypeSoftLayer);
inline const QString HPCloud = CloudTypeNames.value(TypeHPCloud);
inline const QString HPHelion = CloudTypeNames.value(TypeHPHelion);
inline const QString S3Compatible = CloudTypeNames.value(TypeS3Compatible);
inline const QString Scality = CloudTypeNames.value(TypeScality);
inline const QString DreamObjects = CloudTypeNames.value(TypeDreamObjects);
inline const QString Cloudian = CloudTypeNames.value(TypeCloudian);
inline const QString ThinkOn = CloudTypeNames.value(TypeThinkOn);
inline const QString Aruba = CloudTypeNames.value(TypeAruba);
inline const QString Tiscali = CloudTypeNames.value(TypeTiscali);
inline const QString Seeweb = CloudTypeNames.value(TypeSeeweb);
inline const QString CenturyLink = CloudTypeNames.value(TypeCenturyLink);
inline const QString AmazonS3Chinese = CloudTypeNames.value(TypeAmazonS3Chinese);
inline const QString Minio = CloudTypeNames.value(TypeMinio);
inline const QString Dunkel = CloudTypeNames.value(TypeDunkel);
inline const QString Connectria = CloudTypeNames.value(TypeConnectria);
inline const QString HostEurope = CloudTypeNames.value(TypeHostEurope);
inline const QString GreenQloud = CloudTypeNames.value(TypeGreenQloud);
inline const QString Constant = CloudTypeNames.value(TypeConstant);
inline const QString Webzilla = CloudTypeNames.value(TypeWebzilla);
inline const QString Verizon = CloudTypeNames.value(TypeVerizon);
inline const QString Pellox = CloudTypeNames.value(TypePellox);
inline const QString AlibabaCloud = CloudTypeNames.value(TypeAlibabaCloud);
inline const QString BackBlaze = CloudTypeNames.value(TypeBackBlaze);
inline const QString Sftp = CloudTypeNames.value(TypeSftp);
inline const QString NrqZkPellox = CloudTypeNames.value(TypeNrqZkPellox);
inline const QString NrqZkPelloxStage = CloudTypeNames.value(TypeNrqZkPelloxStage);
inline const QString PelloxStage = CloudTypeNames.value(TypePelloxStage);
inline const QString NrqZkAmazonS3 = CloudTypeNames.value(TypeNrqZkAmazonS3);
inline const QString RvmCloud = CloudTypeNames.value(TypeRvmCloud);
} // namespace TypeName

} // namespace Cloud
} // namespace NRQ

#include "Foundation/cloudconfignames.h"
