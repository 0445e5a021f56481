#pragma once

#include <QTemporaryFile>

class QObject;
class QString;

namespace NRQ {
namespace Utility {

/// A temporary file that, with auto-removal on, is deleted from disk as soon
/// as it is first closed rather than when the object is destroyed.
class TemporaryFile : public QTemporaryFile
{
    Q_OBJECT

public:
    TemporaryFile(const QString& templateName, QObject* parent);

    void close() override;

private:
    bool m_removed = false;
};

} // namespace Utility
} // namespace NRQ
