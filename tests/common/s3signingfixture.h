#pragma once

// Keys, a signing engine and small builders shared by the S3 signing tests.

#include "Foundation/cloudconfignames.h"
#include "S3/cloudamazons3likeprivate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

namespace NrqTest {

// The example keys of AWS's documentation, which its published answers use.
inline const QByteArray AccessKey = "AKIAIOSFODNN7EXAMPLE";
inline const QByteArray SecretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
inline const QByteArray EmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

/// An S3 request engine with the example keys, a local endpoint and a fixed user
/// agent, which otherwise carries the program version.
class S3Signer : public NRQ::Cloud::Api::CloudAmazonS3LikePrivate
{
public:
    explicit S3Signer(const QString& signature,
                      NRQ::Cloud::Type type = NRQ::Cloud::TypeS3Compatible)
        : CloudAmazonS3LikePrivate(type)
    {
        QVariantMap config;
        config.insert(NRQ::Cloud::Config::S3::AccessKey, AccessKey);
        config.insert(NRQ::Cloud::Config::S3::SecretKey, SecretKey);
        config.insert(NRQ::Cloud::Config::S3::Signature, signature);
        setConfig(config);
        setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:9000/")));
    }
    const QString& userAgent() const override
    {
        static const QString agent = QStringLiteral("PelloxTest/1.0");
        return agent;
    }
    void fixClock(const QDateTime& time)
    {
        setClock([time] { return time; });
    }
};

inline QDateTime utc(const char* text)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    return time;
}

/// A query from name, value, name, value, ...
inline QUrlQuery queryOf(const QStringList& pairs)
{
    QUrlQuery query;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        query.addQueryItem(pairs.at(i), pairs.at(i + 1));
    return query;
}

/// Headers from name, value, name, value, ...
inline NRQ::Cloud::Api::CloudAmazonS3LikePrivate::Headers headersOf(const QStringList& pairs)
{
    NRQ::Cloud::Api::CloudAmazonS3LikePrivate::Headers headers;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        headers.insert(pairs.at(i).toUtf8(), pairs.at(i + 1).toUtf8());
    return headers;
}

/// The value of one "name=value" part of an Authorization header.
inline QByteArray authorizationPart(const QByteArray& authorization, const QByteArray& name)
{
    const int start = authorization.indexOf(name + '=');
    if (start < 0)
        return QByteArray();
    const int valueStart = start + name.size() + 1;
    int end = authorization.indexOf(',', valueStart);
    if (end < 0)
        end = authorization.size();
    return authorization.mid(valueStart, end - valueStart);
}

} // namespace NrqTest
