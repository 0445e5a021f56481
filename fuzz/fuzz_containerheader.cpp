// The container readers over arbitrary bytes: the header reader, the header
// MAC check, key unwrapping and the data path of both versions, and the probe.
// Key derivation is what costs; the password is fixed and the readers refuse
// iteration counts beyond their bound.

#include "FileContainer/V1/unpackage.h"
#include "FileContainer/V2/unpackage.h"
#include "FileContainer/checkversion.h"

#include "fuzzsupport.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NrqFuzz::quiet();
    auto device = NrqFuzz::bufferOver(data, size);
    const int version = NRQ::Stream::FileContainer::CheckVersion::check(device);
    try {
        if (version == 1) {
            NRQ::Stream::FileContainer::V1::Unpackage reader(device, "fuzz");
            if (reader.open(QIODevice::ReadOnly))
                NrqFuzz::drain(reader, 4096);
        } else if (version == 2) {
            NRQ::Stream::FileContainer::V2::Unpackage reader(device, "fuzz");
            if (reader.open(QIODevice::ReadOnly)) {
                NrqFuzz::drain(reader, 4096);
                reader.validate();
            }
        }
    } catch (const std::exception&) {
        // Readers may throw their documented exceptions; a crash is the fault.
    }
    return 0;
}
