#pragma once

#include "Operation/Buffers/fakestream.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <functional>

class QIODevice;

namespace NRQ {
namespace Cloud {

/// Part buffers on disk: an upload copies the next part of its source into a private,
/// preallocated temporary file and names it in its job by id. The same registry holds
/// stand-ins for a caller's device, so a provider can be fed from the source itself.
/// At most the engine's thread count of entries exist at a time.
class TemporaryFileManager
{
public:
    /// One registered buffer: its device and the bytes it holds.
    class TemporaryFile
    {
    public:
        TemporaryFile(const QSharedPointer<QIODevice>& file, qint64 size);
        virtual ~TemporaryFile();

        virtual qint64 size() const;
        QSharedPointer<QIODevice> file() const;

    protected:
        QSharedPointer<QIODevice> m_file;
        qint64 m_size;
    };

    /// A stand-in for the caller's device: the device itself for a known size (never
    /// deleted by the entry), or a counting view of it for an unknown size.
    class TemporaryFake : public TemporaryFile
    {
    public:
        using FakeStream = Cloud::FakeStream;

        TemporaryFake(QIODevice* device, qint64 size);

        /// The size given, or for an unknown size the bytes read through the view so far.
        qint64 size() const override;

        /// Deleter of the shared caller device: leaves it alone.
        static void doDeleter(QIODevice* device);
    };

    /// An id with an empty text; the null id with an empty text when no slot is free
    /// now (ask again later); the null id with a text on failure.
    using Result = QPair<QUuid, QString>;

    static TemporaryFileManager& instance();

    /// The engine's store: its folder setting and its thread count as the slot limit.
    TemporaryFileManager();
    /// A store in folder with at most slotLimit() entries.
    TemporaryFileManager(const QString& folder, std::function<int()> slotLimit);
    ~TemporaryFileManager();

    /// Copies head and then up to size - head bytes of source (size < 0: until the
    /// source ends) into a new part file, positioned at 0.
    Result tryAdd(qint64 size, QIODevice& source, const QByteArray& head = QByteArray());
    /// Registers a stand-in for device; it takes a slot but no file.
    Result tryAddFake(qint64 size, QIODevice* device);
    Result add(const QSharedPointer<TemporaryFile>& file);
    QSharedPointer<TemporaryFile> get(const QUuid& id) const;
    /// Drops the entry; its file goes from disk with the last reference to it.
    void remove(const QUuid& id);
    int count() const;

    /// Whether the folder is usable; decided once, at the first part file.
    bool isReady();
    QString folder() const;

    TemporaryFileManager(const TemporaryFileManager&) = delete;
    TemporaryFileManager& operator=(const TemporaryFileManager&) = delete;

private:
    bool readyLocked();
    Result copyToFile(qint64 size, QIODevice& source, const QByteArray& head);

    QString m_folder;
    std::function<int()> m_slots;
    bool m_checked = false;
    bool m_ready = false;
    // What the store made itself, and so may remove again.
    bool m_createdFolder = false;
    bool m_createdBase = false;
    int m_copying = 0;
    QHash<QUuid, QSharedPointer<TemporaryFile>> m_files;
    mutable QMutex m_mutex;
};

} // namespace Cloud
} // namespace NRQ
