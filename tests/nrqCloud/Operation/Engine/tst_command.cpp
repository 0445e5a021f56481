/*
 * Checks how control messages for the engine are told from other traffic. A stop message is the
 * text of the zero id followed by the byte 1, and Command::create() must recognise it both from a
 * byte array and when read from a nanomsg socket, while rejecting everything else.
 */
#include "Foundation/nn.hpp"
#include "Operation/Engine/command.h"
#include "Operation/Engine/operationmanager.h"

#include <QtTest>

#include <nanomsg/pubsub.h>

using NRQ::Cloud::Command;
using NRQ::Cloud::OperationManager;

class TestCommand : public QObject
{
    Q_OBJECT

private slots:
    void stopIsTheZeroIdTextAndOne()
    {
        const QByteArray stop = Command::stop();
        // The id's text with braces and dashes takes 38 characters, and the command byte makes 39.
        QCOMPARE(stop.size(), 39);
        QCOMPARE(stop, QByteArray("{00000000-0000-0000-0000-000000000000}1"));
        const auto command = Command::create(stop);
        QVERIFY(command);
        QVERIFY(!command->isNull());
        QCOMPARE(command->type(), Command::Stop);
    }

    void otherMessagesAreNoCommand_data()
    {
        QTest::addColumn<QByteArray>("message");
        const QByteArray zero = OperationManager::COMMAND_ID.toByteArray();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("prefix alone") << zero;
        QTest::newRow("another command byte") << zero + '2';
        // Same length and last byte as a stop, as in the row below; only the id in front differs,
        // so create() has to compare the prefix too.
        QTest::newRow("answer for a task thread") << QUuid::createUuid().toByteArray() + QByteArray("1");
        QTest::newRow("garbage with a one where the command byte would be") << QByteArray(38, 'x') + '1';
    }

    void otherMessagesAreNoCommand()
    {
        QFETCH(QByteArray, message);
        QVERIFY(!Command::create(message));
    }

    void defaultCommandIsNull()
    {
        const Command command;
        QVERIFY(command.isNull());
        QCOMPARE(command.type(), Command::None);
    }

    void readsTheStopFromASocket()
    {
        nn::socket publisher(AF_SP, NN_PUB);
        publisher.bind("inproc://tst_command");
        nn::socket subscriber(AF_SP, NN_SUB);
        subscriber.connect("inproc://tst_command");
        // A nanomsg subscriber receives nothing until it subscribes; a prefix of length 0 matches
        // every message.
        subscriber.setsockopt(NN_SUB, NN_SUB_SUBSCRIBE, "", 0);
        const QByteArray stop = Command::stop();
        publisher.send(stop.constData(), size_t(stop.size()), 0);
        const auto command = Command::create(subscriber);
        QVERIFY(command);
        QCOMPARE(command->type(), Command::Stop);
    }
};

QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
