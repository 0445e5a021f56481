#include "Utility/temporaryfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Utility::TemporaryFile;

namespace {
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(text);
}
} // namespace

class TestTemporaryFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    void firstCloseRemovesFile()
    {
        TemporaryFile file(m_dir->filePath("part_XXXXXX.tmp"), nullptr);
        QVERIFY(file.open());
        QVERIFY(file.write("data") == 4);
        const QString name = file.fileName();
        QVERIFY(name.startsWith(m_dir->filePath("part_")));
        QVERIFY(QFile::exists(name));

        file.close();
        QVERIFY(!file.isOpen());
        QVERIFY(!QFile::exists(name));
    }

    void laterClosesOnlyClose()
    {
        TemporaryFile file(m_dir->filePath("part_XXXXXX"), nullptr);
        QVERIFY(file.open());
        file.close();

        QVERIFY(file.open());
        const QString second = file.fileName();
        QVERIFY(QFile::exists(second));
        QVERIFY(file.write("x") == 1);
        file.close();
        QVERIFY(QFile::exists(second));
        QFile reread(second);
        QVERIFY(reread.open(QIODevice::ReadOnly));
        QCOMPARE(reread.readAll(), QByteArray("x"));
    }

    void keptWhenAutoRemoveIsOff()
    {
        QString name;
        {
            TemporaryFile file(m_dir->filePath("keep_XXXXXX"), nullptr);
            file.setAutoRemove(false);
            QVERIFY(file.open());
            name = file.fileName();
            file.close();
            QVERIFY(QFile::exists(name));
        }
        QVERIFY(QFile::exists(name));
    }

    void destructorRemovesWhenNeverClosed()
    {
        QString name;
        {
            TemporaryFile file(m_dir->filePath("part_XXXXXX"), nullptr);
            QVERIFY(file.open());
            name = file.fileName();
        }
        QVERIFY(!QFile::exists(name));
    }

    // Once removed, the destructor must not delete a new file that happens
    // to get the same name.
    void destructorSparesReusedName()
    {
        QString name;
        {
            TemporaryFile file(m_dir->filePath("part_XXXXXX"), nullptr);
            QVERIFY(file.open());
            name = file.fileName();
            file.close();
            QVERIFY(!QFile::exists(name));

            QFile other(name);
            QVERIFY(other.open(QIODevice::WriteOnly));
            QVERIFY(other.write("other") == 5);
            other.close();
        }
        QVERIFY(QFile::exists(name));
    }

    void closeBeforeOpenIsHarmless()
    {
        TemporaryFile file(m_dir->filePath("part_XXXXXX"), nullptr);
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        file.close();
        qInstallMessageHandler(previous);
        QCOMPARE(g_warnings, QStringList());
        QVERIFY(file.open());
        const QString name = file.fileName();
        file.close();
        QVERIFY(!QFile::exists(name));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    void parentOwnsFile()
    {
        QPointer<TemporaryFile> file;
        {
            QObject parent;
            file = new TemporaryFile(m_dir->filePath("part_XXXXXX"), &parent);
            QCOMPARE(file->parent(), &parent);
        }
        QVERIFY(file.isNull());
    }

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestTemporaryFile)
#include "tst_temporaryfile.moc"
