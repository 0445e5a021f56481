// Throughput of the pull-model stream cipher: AES-256-CBC over a 256 MiB
// in-memory source, read in requests of the given size.

#include "Encryption/encryptorbase.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QScopedPointer>
#include <QSharedPointer>

#include <vector>

using namespace NRQ::Core::Encryption;

namespace {

constexpr int SourceSize = 256 * 1024 * 1024;

const QByteArray& source()
{
    static const QByteArray data = [] {
        QByteArray bytes(SourceSize, '\0');
        quint32 x = 0x12345678u;
        for (int i = 0; i < bytes.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            bytes[i] = char(x >> 24);
        }
        return bytes;
    }();
    return data;
}

void runCipher(benchmark::State& state, bool encrypt)
{
    const qint64 requestSize = state.range(0);
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'i');
    QByteArray input = source();
    if (!encrypt) {
        // Decrypt a real ciphertext so the padding check passes.
        QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(Aes256, true, Cbc));
        auto buffer = QSharedPointer<QBuffer>::create();
        buffer->setData(input);
        buffer->open(QIODevice::ReadOnly);
        encryptor->setSource(buffer);
        encryptor->setIv(iv);
        encryptor->setKey(key);
        encryptor->init();
        QByteArray cipher;
        cipher.reserve(SourceSize + 16);
        std::vector<char> chunk(1 << 20);
        while (!encryptor->atEnd())
            cipher.append(chunk.data(), int(encryptor->readData(chunk.data(), qint64(chunk.size()))));
        input = cipher;
    }

    std::vector<char> out(static_cast<size_t>(requestSize));
    qint64 total = 0;
    for (auto _ : state) {
        QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(Aes256, encrypt, Cbc));
        auto buffer = QSharedPointer<QBuffer>::create();
        buffer->setData(input);
        buffer->open(QIODevice::ReadOnly);
        encryptor->setSource(buffer);
        encryptor->setIv(iv);
        encryptor->setKey(key);
        if (!encryptor->init()) {
            state.SkipWithError("init failed");
            break;
        }
        while (!encryptor->atEnd()) {
            const qint64 got = encryptor->readData(out.data(), requestSize);
            if (got < 0) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
        }
        total += input.size();
    }
    state.SetBytesProcessed(total);
}

void BM_EncryptAes256Cbc(benchmark::State& state)
{
    runCipher(state, true);
}

void BM_DecryptAes256Cbc(benchmark::State& state)
{
    runCipher(state, false);
}

} // namespace

BENCHMARK(BM_EncryptAes256Cbc)->Arg(16 * 1024)->Arg(4 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecryptAes256Cbc)->Arg(16 * 1024)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
