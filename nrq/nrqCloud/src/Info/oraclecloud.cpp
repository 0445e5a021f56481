#include "Info/oraclecloud.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

const OpenStack::DataCentre OracleDataCentres[] = {
    { QT_TRANSLATE_NOOP("QObject", "US Commercial 1 (us1)"), "us1" },
    { QT_TRANSLATE_NOOP("QObject", "US Commercial 2 (us2)"), "us2" },
    { QT_TRANSLATE_NOOP("QObject", "APAC Commercial 1 (ap1)"), "ap1" },
    { QT_TRANSLATE_NOOP("QObject", "APAC Commercial 2 (ap2)"), "ap2" },
    { QT_TRANSLATE_NOOP("QObject", "EMEA Commercial 1 (em1)"), "em1" },
    { QT_TRANSLATE_NOOP("QObject", "EMEA Commercial 2 (em2)"), "em2" },
    { QT_TRANSLATE_NOOP("QObject", "EMEA Commercial 3 (em3)"), "em3" },
};

} // namespace

OracleCloud::OracleCloud()
    : OpenStack(TypeOracleCloud)
{
    m_supportAuthV1 = true;
    m_supportAuthV2 = true;
    m_supportAuthV3 = true;
    m_maxChunkCount = 2048;
    m_compressionContainer = 0;

    setDataCentreEndpoints(OracleDataCentres, "//%1.storage.oraclecloud.com/auth/");
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
