/*
 * Each query starts a fresh Python process with the inline script, passes the peer's address, keys
 * and an operation name as arguments, and turns the JSON it prints into Qt values. The public
 * methods differ in the operation they name and the field they take from the answer; run() does
 * the work for all of them. A process that fails leaves an empty object, which the callers turn
 * into false or an empty list. Nothing is kept between queries, so they may come in any order.
 */
#pragma once

// What an S3 peer really holds, read by boto3 as a client independent of the engine: an
// object's digest and size, the parts an upload id has stored, whether a key exists. Also
// the random content and its digest that the uploads compare against.

#include "peers.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace NrqTest {

// The generator fills whole 32-bit words, so a size that is no multiple of four needs its last
// bytes set by hand. With size 10, two words cover bytes 0 to 7 and the loop sets bytes 8 and 9 to
// 56 and 63.
inline QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), int(size / 4));
    for (qint64 i = size & ~qint64(3); i < size; ++i)
        bytes[int(i)] = char(i * 7);
    return bytes;
}

// Lower-case hex, the same form as Python's hexdigest(), so the result compares directly with the
// "sha256" field of object().
inline QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class S3ReadBack
{
public:
    /// An empty python (none with boto3 found) makes every answer empty.
    S3ReadBack(const NrqTestPeers::S3Peer& peer, const QString& bucket, const QString& python)
        : m_peer(peer)
        , m_bucket(bucket)
        , m_python(python)
    {
    }

    /// The object's "sha256" and "size"; empty when it cannot be read.
    QJsonObject object(const QString& key) const { return run(QStringLiteral("sha256"), key); }

    // False stands for a ClientError from head_object and also for a client that could not run,
    // because a missing field reads as false.
    bool exists(const QString& key) const
    {
        return run(QStringLiteral("exists"), key).value(QStringLiteral("exists")).toBool();
    }

    // The numbers keep the order of the listing. An empty uploadId is left off the command line,
    // so the script stops at sys.argv[8] and the list comes back empty.
    QList<int> parts(const QString& key, const QByteArray& uploadId) const
    {
        QList<int> numbers;
        const QJsonArray listed =
            run(QStringLiteral("parts"), key, QString::fromUtf8(uploadId)).value(QStringLiteral("parts")).toArray();
        for (const QJsonValue& value : listed)
            numbers << value.toInt();
        return numbers;
    }

private:
    static constexpr int BoundMs = 120000;

    QJsonObject run(const QString& op, const QString& key, const QString& extra = QString()) const
    {
        static const char* const client = R"(
import boto3, botocore, hashlib, json, sys
endpoint, key_id, secret, region, op, bucket, key = sys.argv[1:8]
s3 = boto3.client('s3', endpoint_url=endpoint, aws_access_key_id=key_id, aws_secret_access_key=secret,
                  region_name=region, config=botocore.config.Config(s3={'addressing_style': 'path'},
                                                                    signature_version='s3v4'))
if op == 'sha256':
    body = s3.get_object(Bucket=bucket, Key=key)['Body'].read()
    print(json.dumps({'sha256': hashlib.sha256(body).hexdigest(), 'size': len(body)}))
elif op == 'parts':
    parts = s3.list_parts(Bucket=bucket, Key=key, UploadId=sys.argv[8]).get('Parts', [])
    print(json.dumps({'parts': [p['PartNumber'] for p in parts]}))
elif op == 'exists':
    try:
        s3.head_object(Bucket=bucket, Key=key)
        print(json.dumps({'exists': True}))
    except botocore.exceptions.ClientError:
        print(json.dumps({'exists': False}))
)";
        // With -c, Python sets argv[0] to "-c", so these seven values after the script are argv[1]
        // to argv[7] and the optional extra is argv[8]. Their order must match the unpacking at
        // the top of the script.
        QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(client),
                              QStringLiteral("http://") + m_peer.endpoint, m_peer.accessKey, m_peer.secretKey,
                              m_peer.region, op, m_bucket, key};
        if (!extra.isEmpty())
            arguments << extra;
        QProcess python;
        python.start(m_python, arguments);
        // The wait also fails when the program cannot start. An uncaught Python exception, such as
        // get_object on a missing key, ends with a non-zero exit code and takes the same path.
        if (!python.waitForFinished(BoundMs) || python.exitCode() != 0) {
            qWarning() << "independent client failed:" << python.readAllStandardError();
            return QJsonObject();
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    NrqTestPeers::S3Peer m_peer;
    QString m_bucket;
    QString m_python;
};

} // namespace NrqTest
