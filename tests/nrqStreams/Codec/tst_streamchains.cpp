/*
 * Sends content through a configurable stack of streams and back, and checks that the same bytes
 * return. The rows combine compression, cipher and HMAC with sizes on both sides of 1 MiB.
 * writer() stacks the stages over a source and hands out the IV, which goes to reader() separately
 * from the stored bytes. The test reads only the outermost device, which pulls data through the
 * stages below it. The HMAC is checked last, once the reading side has reached its end.
 */
#include "Codec/Hmacing/instream.h"
#include "Codec/Hmacing/outstream.h"
#include "Codec/compressionstream.h"
#include "Codec/decompressionstream.h"
#include "Codec/decryptionstream.h"
#include "Codec/encryptionstream.h"
#include "Encryption/key.h"
#include "Stream/chunkstream.h"
#include "Stream/joinstream.h"

#include "streamtestsupport.h"

using namespace NRQ::Stream;
using namespace NrqStreamTest;
namespace Enc = NRQ::Core::Encryption;
namespace Cmp = NRQ::Core::Compression;

namespace {

constexpr int MiB = 1 << 20;
// 32 bytes, enough for AES-256. Both writer() and reader() cut it with left() to the length the
// chosen cipher needs, so the two sides agree on the key.
const QByteArray Key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray MacKey = "mac key";

struct Chain
{
    int compression;  // 0 none, else a Compression::Algorithm
    int cipher;       // an Encryption::Algorithm, 6 none
    bool mac;
};

// Writing: source, compression, encryption, HMAC appended; reading undoes
// them in the reverse order. Every stage is pulled by the one above it.
QSharedPointer<QIODevice> writer(QSharedPointer<QIODevice> source, const Chain& chain, QByteArray* iv)
{
    QSharedPointer<QIODevice> top = source;
    if (chain.compression)
        top = QSharedPointer<CompressionStream>::create(top, Cmp::Algorithm(chain.compression));
    // Without a cipher *iv stays as the caller passed it. The cipher stage is held by its own type
    // until iv() has been read, because top only offers the QIODevice interface.
    if (chain.cipher != Enc::NoCipher) {
        auto cipher = QSharedPointer<EncryptionStream>::create(top, Enc::Algorithm(chain.cipher),
                                                               Key.left(Enc::Key::length(Enc::Algorithm(chain.cipher))),
                                                               QByteArray(), Enc::Cbc);
        *iv = cipher->iv();
        top = cipher;
    }
    if (chain.mac) {
        auto mac = QSharedPointer<Hmacing::InStream>::create(top, MacKey);
        // The IV enters the digest before the stage is read, so a changed IV breaks the HMAC as
        // well. reader() must add it at the same point or the digests differ.
        mac->addData(*iv);
        top = mac;
    }
    return top;
}

// *check is set only for a chain with a MAC. Otherwise it stays null, which tells the caller that
// there is nothing to validate.
QSharedPointer<QIODevice> reader(QSharedPointer<QIODevice> source, const Chain& chain, const QByteArray& iv,
                                 QSharedPointer<Hmacing::OutStream>* check)
{
    QSharedPointer<QIODevice> top = source;
    if (chain.mac) {
        *check = QSharedPointer<Hmacing::OutStream>::create(top, MacKey);
        (*check)->addData(iv);
        top = *check;
    }
    if (chain.cipher != Enc::NoCipher)
        top = QSharedPointer<DecryptionStream>::create(top, Enc::Algorithm(chain.cipher),
                                                       Key.left(Enc::Key::length(Enc::Algorithm(chain.cipher))), iv,
                                                       Enc::Cbc);
    if (chain.compression)
        top = QSharedPointer<DecompressionStream>::create(top, Cmp::Algorithm(chain.compression));
    return top;
}

} // namespace

class TestStreamChains : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
};

void TestStreamChains::roundTrip_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("cipher");
    QTest::addColumn<bool>("mac");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("chunk");
    for (int compression : {0, int(Cmp::Gzip), int(Cmp::Lz4)}) {
        for (int cipher : {int(Enc::NoCipher), int(Enc::Des3), int(Enc::Aes256)}) {
            for (bool mac : {false, true}) {
                for (int size : {0, 1, MiB - 1, MiB, MiB + 1, 4 * MiB + 3}) {
                    // Triple-DES is slow; the block edges are the same at 4 MiB.
                    if (size > 2 * MiB && cipher == Enc::Des3)
                        continue;
                    // For 4 MiB + 3 the read size is 1048577, so successive reads end one byte
                    // further past each MiB edge. The sizes around 1 MiB use 4093, which is odd
                    // and so drifts across the cipher blocks.
                    const qint64 chunk = size <= 1 ? 1 : size > 2 * MiB ? MiB + 1 : 4093;
                    QTest::addRow("z%d c%d%s %d read %lld", compression, cipher, mac ? " mac" : "", size, chunk)
                        << compression << cipher << mac << size << chunk;
                }
            }
        }
    }
}

void TestStreamChains::roundTrip()
{
    QFETCH(int, compression);
    QFETCH(int, cipher);
    QFETCH(bool, mac);
    QFETCH(int, size);
    QFETCH(qint64, chunk);
    const Chain chain{compression, cipher, mac};
    // Half compressible, half random. The subtraction gives the odd byte to the random half: size
    // 1 becomes 0 + 1.
    const QByteArray content = compressibleData(size / 2, size) + randomData(size - size / 2, size);

    // The content arrives in two parts through a join and a chunk stream,
    // as an upload reads it.
    auto join = QSharedPointer<JoinStream>::create(
        QList<QSharedPointer<QIODevice>>{bufferOver(content.left(size / 3), false), bufferOver(content.mid(size / 3), false)});
    // With size 1 the split at size / 3 leaves the first part empty, so the join must move on past
    // it; with size 0 both parts are empty.
    auto chunked = QSharedPointer<ChunkStream>::create(join);
    // Filled while writer() builds the stack, so that call has to come before reader().
    QByteArray iv;
    const QSharedPointer<QIODevice> out = writer(chunked, chain, &iv);
    QVERIFY(out->open(QIODevice::ReadOnly));
    const ReadResult stored = readToEnd(*out, chunk);
    QVERIFY2(!stored.failed, qPrintable(stored.error));

    QSharedPointer<Hmacing::OutStream> check;
    const QSharedPointer<QIODevice> in = reader(bufferOver(stored.data, false), chain, iv, &check);
    QVERIFY(in->open(QIODevice::ReadOnly));
    const ReadResult plain = readToEnd(*in, chunk);
    QVERIFY2(!plain.failed, qPrintable(plain.error));
    QVERIFY(plain.data == content);
    // Validation comes after readToEnd() because the digest covers the whole stored data.
    if (check)
        QVERIFY(check->validate());
}

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
QTEST_GUILESS_MAIN(TestStreamChains)
#include "tst_streamchains.moc"
