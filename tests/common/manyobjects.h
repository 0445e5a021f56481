#pragma once

// Stores a fixture of many small objects on eight connections at once, with the retries
// the process is set to: the caller stores them before it lowers those for its own tests,
// so that a loaded peer refusing one now and then does not fail the set-up.

#include "Exception/exception.h"
#include "Foundation/Connection/iconnection.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QVariantMap>
#include <QtConcurrent>

#include <functional>
#include <memory>

namespace NrqTest {

/// Stores object i (0 <= i < count) under keyOf(i) with body bodyOf(i); each of the eight
/// workers opens its own connection. Returns one line per worker that stopped: the key it
/// was storing and why.
inline QStringList storeManyObjects(const std::function<std::unique_ptr<NRQ::Cloud::Api::IConnection>()>& connect,
                                    const QString& bucket, int count, const std::function<QString(int)>& keyOf,
                                    const std::function<QByteArray(int)>& bodyOf)
{
    constexpr int Workers = 8;
    QMutex lock;
    QStringList failures;
    QThreadPool workers;
    workers.setMaxThreadCount(Workers);
    for (int first = 0; first < Workers; ++first) {
        QtConcurrent::run(&workers, [&, first] {
            QString key;
            auto fail = [&](const QString& why) {
                QMutexLocker locker(&lock);
                failures.append(key + QStringLiteral(": ") + why);
            };
            try {
                std::unique_ptr<NRQ::Cloud::Api::IConnection> own = connect();
                if (!own)
                    return fail(QStringLiteral("no connection"));
                for (int i = first; i < count; i += Workers) {
                    key = keyOf(i);
                    own->upload(bucket, key, QVariantMap(), bodyOf(i), QUuid());
                }
            } catch (const NRQ::Exception::Base& error) {
                fail(error.message());
            } catch (...) {
                fail(QStringLiteral("an unknown failure"));
            }
        });
    }
    workers.waitForDone();
    return failures;
}

} // namespace NrqTest
