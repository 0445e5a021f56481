#include "Utility/temporaryfile.h"

namespace NRQ {
namespace Utility {

TemporaryFile::TemporaryFile(const QString& templateName, QObject* parent)
    : QTemporaryFile(templateName, parent)
{
}

void TemporaryFile::close()
{
    QTemporaryFile::close();
    // Nothing is on disk before the first successful open.
    if (!m_removed && autoRemove() && !fileName().isEmpty()) {
        m_removed = true;
        // The member remove() also forgets the generated name, so the
        // destructor cannot delete a newer file that reuses it.
        remove();
    }
}

} // namespace Utility
} // namespace NRQ
