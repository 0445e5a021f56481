#include "Log/nrqdebug.h"

#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace NRQ {

Q_LOGGING_CATEGORY(nrqLogDebug, "d.nrq.log")
Q_LOGGING_CATEGORY(nrqLogInfo0, "0.nrq.log")
Q_LOGGING_CATEGORY(nrqLogInfoH, "1.nrq.log")

namespace {

std::atomic<quint64> g_threadCounter{0};

QMessageLogger logger()
{
    return QMessageLogger(nullptr, 0, nullptr, "default");
}

} // namespace

quint64 threadId()
{
    // A number is drawn once per thread; the counter only grows, so numbers are never reused.
    thread_local const quint64 number = ++g_threadCounter;
    return number;
}

NrqDebug::NrqDebug(const char* category)
    : m_category(category)
{
}

QDebug NrqDebug::prefixed(QDebug stream) const
{
    stream.noquote();
    stream << "[" << m_category << "]" << "[" << threadId() << "]";
    return stream;
}

QDebug NrqDebug::debug() const
{
    return prefixed(logger().debug(nrqLogDebug));
}

QDebug NrqDebug::debugOnly() const
{
    QDebug stream = debug();
    stream.setVerbosity(0);
    return stream;
}

QDebug NrqDebug::info() const
{
    return prefixed(logger().info(nrqLogInfo0));
}

QDebug NrqDebug::infoH() const
{
    return prefixed(logger().info(nrqLogInfoH));
}

QDebug NrqDebug::warning() const
{
    return prefixed(logger().warning());
}

QDebug NrqDebug::critical() const
{
    return prefixed(logger().critical());
}

QDebug NrqDebug::error() const
{
    return critical();
}

QTextStream& NrqDebug::output()
{
    static QTextStream stream(stdout, QIODevice::ReadWrite);
    return stream;
}

NrqFullDebug::NrqFullDebug(const char* category, QString name)
    : m_category(category)
    , m_name(std::move(name))
{
    m_timer.start();
    NrqDebug(m_category).debug() << m_name << ": begin on thread" << QThread::currentThread()
                                 << reinterpret_cast<void*>(QThread::currentThreadId());
}

NrqFullDebug::~NrqFullDebug()
{
    NrqDebug(m_category).debug() << m_name << ": end time:" << m_timer.elapsed() << "on thread"
                                 << QThread::currentThread()
                                 << reinterpret_cast<void*>(QThread::currentThreadId());
}

} // namespace NRQ
