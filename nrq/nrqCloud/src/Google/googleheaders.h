#pragma once

// Header names and values the Google connection writes and reads, written once.
// The metadata names keep the spelling objects already stored carry ("permissons").

#include <QByteArray>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace GoogleHeader {

inline const QByteArray ContentEncoding = QByteArrayLiteral("Content-Encoding");
inline const QByteArray Permissions = QByteArrayLiteral("x-goog-meta-nr-unix-permissons");
inline const QByteArray RealSize = QByteArrayLiteral("x-goog-meta-nr-realsize");
inline const QByteArray EncryptionInfo = QByteArrayLiteral("x-goog-meta-nr-encryptioninfo");
inline const QByteArray ContentType = QByteArrayLiteral("Content-Type");

inline const QByteArray ApiVersion = QByteArrayLiteral("x-goog-api-version");
inline const QByteArray ProjectId = QByteArrayLiteral("x-goog-project-id");
inline const QByteArray Resumable = QByteArrayLiteral("x-goog-resumable");
inline const QByteArray Authorization = QByteArrayLiteral("Authorization");
inline const QByteArray Date = QByteArrayLiteral("Date");
inline const QByteArray ContentRange = QByteArrayLiteral("Content-Range");
inline const QByteArray Range = QByteArrayLiteral("Range");
inline const QByteArray AcceptEncoding = QByteArrayLiteral("Accept-Encoding");

// Reply headers, as the request engine names them (lower case).
inline const QByteArray ReplyEtag = QByteArrayLiteral("etag");
inline const QByteArray ReplyRange = QByteArrayLiteral("range");
inline const QByteArray ReplyRangeMd5 = QByteArrayLiteral("x-range-md5");
inline const QByteArray ReplyUploadId = QByteArrayLiteral("x-guploader-uploadid");
inline const QByteArray ReplyLocation = QByteArrayLiteral("location");

inline const QByteArray FormContentType = QByteArrayLiteral("application/x-www-form-urlencoded");

} // namespace GoogleHeader
} // namespace Api
} // namespace Cloud
} // namespace NRQ
