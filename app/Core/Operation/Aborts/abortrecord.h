#pragma once

#include <QJsonObject>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// The record of one abort of an unfinished upload, as the kept file holds it: the upload's
/// account, container and key, and its upload id, or, for an upload whose id was never
/// written ("IntentTime" without "UploadInfo"), when its begin went out; and the upload's
/// source volume and target account as its history rows name them.
class AbortRecord
{
public:
    /// Written before its upload was begun: its id was never known here.
    static bool isIntent(const QJsonObject& record);
    /// Names an upload that an abort or a sweep can find.
    static bool isAbortable(const QJsonObject& record);
    /// The account and the container and key.
    static QString placeOf(const QJsonObject& record);
    /// What tells one abort from every other: one upload id, or one intent of a key.
    static QString keyOf(const QJsonObject& record);
    /// Only what the abort and its history rows need: no secret, no resume data.
    static QJsonObject stripped(const QJsonObject& record);
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
