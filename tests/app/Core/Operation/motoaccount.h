#pragma once

#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"

#include <QString>
#include <QVariantMap>

// moto as an Amazon account: the library reaches it through Amazon-style host names under
// ".localhost" on moto's port 80; moto checks no signatures, so any keys do.
inline QVariantMap motoAccount(const QString& bucket, const QString& id)
{
    using namespace NRQ::Cloud;
    return {{Config::CloudType, TypeName::AmazonS3},
            {Config::CloudId, id},
            {QStringLiteral("Name"), QStringLiteral("moto account")},
            {Config::Endpoint, QStringLiteral("http://localhost")},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, QStringLiteral("AKIAIOSFODNN7EXAMPLE")},
            {Config::S3::SecretKey, QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")},
            {Config::S3::Region, QStringLiteral("eu-central-1")},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket}};
}
