#pragma once

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

class QTextStream;

namespace NRQ {

Q_DECLARE_LOGGING_CATEGORY(nrqLogDebug)
Q_DECLARE_LOGGING_CATEGORY(nrqLogInfo0)
Q_DECLARE_LOGGING_CATEGORY(nrqLogInfoH)

/// Small number of the calling thread, starting at 1 and never reused.
quint64 threadId();

/// Log stream factory: every stream already holds "[ CAT ] [ n ]", the
/// category and the calling thread's number. Use as a temporary:
/// NrqDebug("NRC").warning() << "Text:" << value;
class NrqDebug
{
public:
    explicit NrqDebug(const char* category);

    QDebug debug() const;
    QDebug debugOnly() const;
    QDebug info() const;
    QDebug infoH() const;
    QDebug warning() const;
    QDebug critical() const;
    QDebug error() const;

    static QTextStream& output();

private:
    QDebug prefixed(QDebug stream) const;

    const char* m_category;
};

/// Traces a scope with a begin line and an end line with the elapsed time.
class NrqFullDebug
{
public:
    NrqFullDebug(const char* category, QString name);
    ~NrqFullDebug();

    NrqFullDebug(const NrqFullDebug&) = delete;
    NrqFullDebug& operator=(const NrqFullDebug&) = delete;

private:
    const char* m_category;
    QString m_name;
    QElapsedTimer m_timer;
};

} // namespace NRQ
