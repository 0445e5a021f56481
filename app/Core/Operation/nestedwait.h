#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

// Runs a local loop opened while a queued call is delivered. Qt's glib dispatcher counts the
// calls queued together with that one as handled and would sleep over them until something
// else is posted to the thread (a cancel or a second continue could wait for a whole upload).
inline void execNested(QEventLoop& loop)
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    loop.exec();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
