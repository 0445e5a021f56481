#pragma once

// The secrets anyone reads in the repository: every value of scripts/peers/peers.conf whose
// name holds the word PASSWORD, PASSPHRASE, KEY or SECRET, now and, where git can read it,
// in the file's history; and the tests' own keys.

#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtDebug>
#include <QtTest>

namespace NrqTest {

struct PublishedSecret
{
    QString where;  // "peers.conf NRQ_PEER_..." or "peers.conf's history NRQ_PEER_..."
    QString value;
};

inline QList<PublishedSecret> publishedSecrets()
{
    const QString root = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/..");
    const QString path = QStringLiteral("scripts/peers/peers.conf");
    // An assignment, or one that a diff of the history adds or removes.
    const QRegularExpression assignment(QStringLiteral("^[-+]?(NRQ_PEER_[A-Z0-9_]+)=(.*)$"));
    const QRegularExpression secretName(QStringLiteral("(^|_)(PASSWORD|PASSPHRASE|KEY|SECRET)(_|$)"));
    QList<PublishedSecret> secrets;
    QSet<QString> seen;
    const auto take = [&](const QString& text, const QString& where) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = assignment.match(line.trimmed());
            if (!m.hasMatch() || !secretName.match(m.captured(1)).hasMatch() || m.captured(2).isEmpty())
                continue;
            if (seen.contains(m.captured(2)))
                continue;
            seen.insert(m.captured(2));
            secrets.append({where + QLatin1Char(' ') + m.captured(1), m.captured(2)});
        }
    };
    QFile file(root + QLatin1Char('/') + path);
    if (file.open(QIODevice::ReadOnly))
        take(QString::fromUtf8(file.readAll()), QStringLiteral("peers.conf"));
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), root, QStringLiteral("log"), QStringLiteral("--format="),
                                      QStringLiteral("-p"), QStringLiteral("--"), path});
    if (git.waitForFinished(120000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0)
        take(QString::fromUtf8(git.readAllStandardOutput()), QStringLiteral("peers.conf's history"));
    else
        qInfo("no history of %s from git (%s): only its present values", qPrintable(path),
              qPrintable(QString::fromUtf8(git.readAllStandardError()).trimmed()));
    return secrets;
}

/// Rows of a login table (key file, secret, a bool column) for what the repository shows:
/// each published password and each of the tests' keys, with the bool false.
inline void addPublishedLoginRows()
{
    const QList<PublishedSecret> secrets = publishedSecrets();
    QVERIFY2(!secrets.isEmpty(), "scripts/peers/peers.conf shows no secret to try");
    for (const PublishedSecret& secret : secrets)
        QTest::newRow(qPrintable(secret.where)) << QString() << secret.value << false;
    for (const char* key : {"id_ed25519", "id_ecdsa", "id_rsa"})
        QTest::newRow(key) << QString::fromLatin1(key) << QString() << false;
    QTest::newRow("id_ed25519_encrypted") << QStringLiteral("id_ed25519_encrypted")
                                          << qEnvironmentVariable("NRQ_PEER_SFTP_KEY_PASSPHRASE") << false;
}

} // namespace NrqTest
