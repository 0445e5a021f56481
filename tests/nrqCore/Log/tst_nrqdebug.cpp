#include "Log/nrqdebug.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtTest>

namespace {

struct Captured
{
    QtMsgType type;
    QString category;
    QString text;
};

QMutex g_mutex;
QList<Captured> g_messages;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&g_mutex);
    g_messages.append({type, QString::fromLatin1(context.category), text});
}

QList<Captured> take()
{
    QMutexLocker lock(&g_mutex);
    return std::exchange(g_messages, {});
}

} // namespace

class TestNrqDebug : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QLoggingCategory::setFilterRules(QString());
        take();
        m_previous = qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(m_previous); }

    void streamPrefixAndType_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("category");
        QTest::newRow("debug") << 0 << int(QtDebugMsg) << "d.nrq.log";
        QTest::newRow("info") << 1 << int(QtInfoMsg) << "0.nrq.log";
        QTest::newRow("infoH") << 2 << int(QtInfoMsg) << "1.nrq.log";
        QTest::newRow("warning") << 3 << int(QtWarningMsg) << "default";
        QTest::newRow("critical") << 4 << int(QtCriticalMsg) << "default";
        QTest::newRow("error") << 5 << int(QtCriticalMsg) << "default";
    }
    void streamPrefixAndType()
    {
        QFETCH(int, kind);
        QFETCH(int, type);
        QFETCH(QString, category);
        const NRQ::NrqDebug log("NRQ");
        const QString text = QStringLiteral("Disk full");
        switch (kind) {
        case 0: log.debug() << text; break;
        case 1: log.info() << text; break;
        case 2: log.infoH() << text; break;
        case 3: log.warning() << text; break;
        case 4: log.critical() << text; break;
        default: log.error() << text; break;
        }
        const auto messages = take();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(int(messages.first().type), type);
        QCOMPARE(messages.first().category, category);
        QCOMPARE(messages.first().text,
                 QStringLiteral("[ NRQ ] [ %1 ] Disk full").arg(NRQ::threadId()));
    }

    void itemsAreSeparatedByOneBlank()
    {
        NRQ::NrqDebug("NRC").warning() << "Error on open account file, path:" << QStringLiteral("/tmp/a b") << 42;
        const auto messages = take();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().text,
                 QStringLiteral("[ NRC ] [ %1 ] Error on open account file, path: /tmp/a b 42")
                     .arg(NRQ::threadId()));
    }

    void threadNumbersAreStableAndNeverReused()
    {
        const quint64 mine = NRQ::threadId();
        QCOMPARE(NRQ::threadId(), mine);

        QSet<quint64> seen{mine};
        for (int i = 0; i < 8; ++i) {
            quint64 other = 0;
            QThread* thread = QThread::create([&other] { other = NRQ::threadId(); });
            thread->start();
            thread->wait();
            delete thread;
            QVERIFY(other > 0);
            QVERIFY2(!seen.contains(other), "a thread number was given twice");
            seen.insert(other);
        }
        QCOMPARE(NRQ::threadId(), mine);
    }

    void threadPrefixNamesTheLoggingThread()
    {
        quint64 number = 0;
        QThread* thread = QThread::create([&number] {
            number = NRQ::threadId();
            NRQ::NrqDebug("NRS").warning() << "x";
        });
        thread->start();
        thread->wait();
        delete thread;
        const auto messages = take();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().text, QStringLiteral("[ NRS ] [ %1 ] x").arg(number));
    }

    void disabledDebugDeliversNothing()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("d.nrq.log.debug=false\n1.nrq.log.info=false"));
        NRQ::NrqDebug("NRQ").debug() << "hidden";
        NRQ::NrqDebug("NRQ").debugOnly() << "hidden";
        NRQ::NrqDebug("NRQ").infoH() << "hidden";
        {
            NRQ::NrqFullDebug scope("NRQ", QStringLiteral("upload"));
        }
        NRQ::NrqDebug("NRQ").info() << "shown";
        const auto messages = take();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().text.endsWith(QLatin1String("] shown")));
    }

    void fullDebugWritesBeginAndEnd()
    {
        {
            NRQ::NrqFullDebug scope("NRC", QStringLiteral("upload"));
        }
        const auto messages = take();
        QCOMPARE(messages.size(), 2);
        const QString prefix = QStringLiteral("[ NRC ] [ %1 ] upload : ").arg(NRQ::threadId());
        QVERIFY2(messages[0].text.startsWith(prefix + "begin on thread "), qPrintable(messages[0].text));
        QVERIFY2(QRegularExpression(QRegularExpression::escape(prefix) + R"(end time: \d+ on thread )")
                     .match(messages[1].text)
                     .hasMatch(),
                 qPrintable(messages[1].text));
        QCOMPARE(int(messages[1].type), int(QtDebugMsg));
    }

private:
    QtMessageHandler m_previous = nullptr;
};

QTEST_GUILESS_MAIN(TestNrqDebug)
#include "tst_nrqdebug.moc"
