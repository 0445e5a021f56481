#include "Info/softlayer.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

// "Dallas" and "US Dallas" are two names of one data centre.
const OpenStack::DataCentre SoftLayerDataCentres[] = {
    { QT_TRANSLATE_NOOP("QObject", "Dallas"), "dal05" },
    { QT_TRANSLATE_NOOP("QObject", "Amsterdam"), "ams01" },
    { QT_TRANSLATE_NOOP("QObject", "Frankfurt"), "fra02" },
    { QT_TRANSLATE_NOOP("QObject", "Hong Kong"), "hkg02" },
    { QT_TRANSLATE_NOOP("QObject", "London"), "lon02" },
    { QT_TRANSLATE_NOOP("QObject", "Melbourne"), "mel01" },
    { QT_TRANSLATE_NOOP("QObject", "Mexico"), "mex01" },
    { QT_TRANSLATE_NOOP("QObject", "Milan"), "mil01" },
    { QT_TRANSLATE_NOOP("QObject", "Montreal"), "mon01" },
    { QT_TRANSLATE_NOOP("QObject", "Paris"), "par01" },
    { QT_TRANSLATE_NOOP("QObject", "San Jose"), "sjc01" },
    { QT_TRANSLATE_NOOP("QObject", "Sao Paulo"), "sao01" },
    { QT_TRANSLATE_NOOP("QObject", "Sydney"), "syd01" },
    { QT_TRANSLATE_NOOP("QObject", "Singapore"), "sng01" },
    { QT_TRANSLATE_NOOP("QObject", "Tokyo"), "tok02" },
    { QT_TRANSLATE_NOOP("QObject", "Toronto"), "tor01" },
    { QT_TRANSLATE_NOOP("QObject", "US Dallas"), "dal05" },
    { QT_TRANSLATE_NOOP("QObject", "Chennai"), "che01" },
};

} // namespace

SoftLayer::SoftLayer()
    : OpenStack(TypeSoftLayer)
{
    m_supportAuthV1 = true;
    m_supportAuthV2 = false;
    m_supportAuthV3 = false;

    setDataCentreEndpoints(SoftLayerDataCentres, "//%1.objectstorage.softlayer.net/auth/");
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
