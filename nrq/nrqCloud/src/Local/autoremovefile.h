#pragma once

#include <QSharedPointer>
#include <QString>

class QFile;

namespace NRQ {
namespace Cloud {
namespace Api {

/// Holds a file that is closed and removed when the holder goes away (also when an
/// exception passes), unless the owner has cleared the flag once the file is complete.
class AutoRemoveFile
{
public:
    explicit AutoRemoveFile(const QString& path);
    ~AutoRemoveFile();

    AutoRemoveFile(const AutoRemoveFile&) = delete;
    AutoRemoveFile& operator=(const AutoRemoveFile&) = delete;

    QFile& file() const;
    bool autoRemove() const;
    void setAutoRemove(bool autoRemove);

private:
    QSharedPointer<QFile> m_file;
    bool m_autoRemove = true;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
