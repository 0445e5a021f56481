#include "Local/autoremovefile.h"

#include "Log/nrqdebug.h"

#include <QFile>

namespace NRQ {
namespace Cloud {
namespace Api {

AutoRemoveFile::AutoRemoveFile(const QString& path)
    : m_file(new QFile(path))
{
}

AutoRemoveFile::~AutoRemoveFile()
{
    if (m_file->isOpen())
        m_file->close();
    if (m_autoRemove && m_file->exists() && !m_file->remove()) {
        NrqDebug("NRC").error() << "Error on remove autodeleted file:" << m_file->fileName()
                                << "error message:" << m_file->errorString();
    }
}

QFile& AutoRemoveFile::file() const
{
    return *m_file;
}

bool AutoRemoveFile::autoRemove() const
{
    return m_autoRemove;
}

void AutoRemoveFile::setAutoRemove(bool autoRemove)
{
    m_autoRemove = autoRemove;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
