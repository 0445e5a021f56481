#include "Local/uploadtemporary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using NRQ::Cloud::Api::FolderHandle;
using NRQ::Cloud::Api::UploadTemporary;

class TestUploadTemporary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void isPrivateFromItsCreation();
    void goesUnlessCommittedOrKept();
    void commitReplacesTheDestination();
    void namesHoldNothingOfTheFolder_data();
    void namesHoldNothingOfTheFolder();
    void openRefusesWhatIsNotOurs();

private:
    FolderHandle folder(const QString& path) const
    {
        return FolderHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    QStringList entries(const QString& path) const
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestUploadTemporary::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
}

void TestUploadTemporary::isPrivateFromItsCreation()
{
    const mode_t old = ::umask(0);
    QString error;
    std::unique_ptr<UploadTemporary> temporary = UploadTemporary::create(folder(m_tmp->path()), error);
    ::umask(old);
    QVERIFY(temporary);
    struct stat st;
    QCOMPARE(::fstat(temporary->fd(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QVERIFY(UploadTemporary::isTemporaryName(temporary->name()));
    QCOMPARE(entries(m_tmp->path()), QStringList{temporary->name()});
}

void TestUploadTemporary::goesUnlessCommittedOrKept()
{
    QString error;
    std::unique_ptr<UploadTemporary> temporary = UploadTemporary::create(folder(m_tmp->path()), error);
    QVERIFY(temporary);
    temporary.reset();
    QVERIFY(entries(m_tmp->path()).isEmpty());

    temporary = UploadTemporary::create(folder(m_tmp->path()), error);
    const QString name = temporary->name();
    temporary->setKeep(true);
    temporary.reset();
    QCOMPARE(entries(m_tmp->path()), QStringList{name});
}

void TestUploadTemporary::commitReplacesTheDestination()
{
    QFile old(m_tmp->filePath(QStringLiteral("dest")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QString error;
    std::unique_ptr<UploadTemporary> temporary = UploadTemporary::create(folder(m_tmp->path()), error);
    QCOMPARE(::write(temporary->fd(), "new", 3), ssize_t(3));
    QVERIFY(temporary->commit(QStringLiteral("dest"), 0640, error));
    temporary.reset();
    QCOMPARE(entries(m_tmp->path()), QStringList{"dest"});
    QFile result(m_tmp->filePath(QStringLiteral("dest")));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("new"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(result.fileName()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);

    // A rename that fails leaves nothing behind.
    temporary = UploadTemporary::create(folder(m_tmp->path()), error);
    QVERIFY(!temporary->commit(QStringLiteral("no/such/folder"), 0600, error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
    temporary.reset();
    QCOMPARE(entries(m_tmp->path()), QStringList{"dest"});
}

void TestUploadTemporary::namesHoldNothingOfTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("%1%2") << "%1%2";
    QTest::newRow("x%3") << "x%3";
    QTest::newRow("z%4") << "z%4";
    QTest::newRow("50%2off") << "50%2off";
}

void TestUploadTemporary::namesHoldNothingOfTheFolder()
{
    QFETCH(QString, name);
    const QString path = m_tmp->filePath(name);
    QVERIFY(QDir().mkpath(path));
    QString error;
    std::unique_ptr<UploadTemporary> temporary = UploadTemporary::create(folder(path), error);
    QVERIFY2(temporary, qPrintable(error));
    QVERIFY(!temporary->name().contains(QLatin1Char('%')));
    QCOMPARE(entries(path), QStringList{temporary->name()});
}

void TestUploadTemporary::openRefusesWhatIsNotOurs()
{
    QString error;
    std::unique_ptr<UploadTemporary> temporary = UploadTemporary::create(folder(m_tmp->path()), error);
    const QString name = temporary->name();
    temporary->setKeep(true);
    temporary.reset();
    std::unique_ptr<UploadTemporary> reopened = UploadTemporary::open(folder(m_tmp->path()), name);
    QVERIFY(reopened);
    reopened.reset();
    // Opening does not make it ours to remove.
    QCOMPARE(entries(m_tmp->path()), QStringList{name});

    QVERIFY(QFile::remove(m_tmp->filePath(name)));
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), m_tmp->filePath(name)));
    QVERIFY(!UploadTemporary::open(folder(m_tmp->path()), name));
    QVERIFY(QFile::remove(m_tmp->filePath(name)));
    QVERIFY(QDir().mkdir(m_tmp->filePath(name)));
    QVERIFY(!UploadTemporary::open(folder(m_tmp->path()), name));
    // Only names of temporaries are opened.
    QVERIFY(!UploadTemporary::open(folder(m_tmp->path()), QStringLiteral("dest")));
}

QTEST_GUILESS_MAIN(TestUploadTemporary)
#include "tst_uploadtemporary.moc"
