#include "Foundation/Records/objectversion.h"

namespace NRQ {
namespace Cloud {
namespace Api {

const QString ObjectVersion::Key = QStringLiteral("ObjectVersion");
const QString ObjectVersion::SizeKey = QStringLiteral("ObjectSize");

QString ObjectVersion::asked(const QVariantMap& metadata)
{
    return metadata.value(Key).toString();
}

qint64 ObjectVersion::size(const QVariantMap& metadata)
{
    bool ok = false;
    const qint64 value = metadata.value(SizeKey).toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

void ObjectVersion::record(QVariantMap& metadata, const QString& version, qint64 size)
{
    if (!version.isEmpty())
        metadata.insert(Key, version);
    if (size >= 0)
        metadata.insert(SizeKey, size);
}

namespace {

QVariantMap& answeredHere()
{
    thread_local QVariantMap answered;
    return answered;
}

} // namespace

void ObjectVersion::noteAnswered(const QString& version, qint64 size)
{
    QVariantMap told;
    record(told, version, size);
    answeredHere() = told;
}

void ObjectVersion::forgetAnswered()
{
    answeredHere().clear();
}

QVariantMap ObjectVersion::answered()
{
    return answeredHere();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
