#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Which stored version of an object a download reads, as the storage itself names it (an
/// entity tag, a B2 file id, size and modification time), and the object's whole size. Every
/// download puts both into the metadata map it returns. A download whose metadata map holds
/// a version on entry reads that version only; when the object is no longer it, the download
/// throws Exception::ObjectChanged and writes nothing of another version.
class ObjectVersion
{
public:
    /// The version in a download's metadata map.
    static const QString Key;
    /// The object's whole size in bytes (not the range's) in a download's metadata map.
    static const QString SizeKey;

    /// The version a download's metadata asks for; empty when any will do.
    static QString asked(const QVariantMap& metadata);
    /// The object's size a download reported; -1 when it reported none.
    static qint64 size(const QVariantMap& metadata);
    /// Notes what a download read.
    static void record(QVariantMap& metadata, const QString& version, qint64 size);

    /// What the storage's answer to the last download request of the calling thread told of
    /// the object, known once the answer's head arrived and kept when its body was then cut:
    /// a download resumed after that failure reads the same version. Forgotten at the start
    /// of each download request.
    static void noteAnswered(const QString& version, qint64 size);
    static void forgetAnswered();
    /// The version and size noted, as record() keeps them; empty when none.
    static QVariantMap answered();
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
