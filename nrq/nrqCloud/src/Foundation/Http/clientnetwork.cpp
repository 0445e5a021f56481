#include "Foundation/Http/clientnetwork.h"

#include "Config/globalconfig.h"

#include <curlpp/Easy.hpp>
#include <curlpp/Options.hpp>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

QSharedPointer<curlpp::Easy> ClientNetwork::item(QIODevice* body, QIODevice* header, QIODevice* verbose,
                                                 const QUuid& id)
{
    QSharedPointer<curlpp::Easy> easy = ClientCurl::item(body, header, verbose, id);
    easy->setOpt(curlpp::options::LowSpeedLimit(1));
    easy->setOpt(curlpp::options::LowSpeedTime(Core::GlobalConfig::instance().timeout()));
    return easy;
}

void ClientNetwork::setReadCallback(QIODevice* device)
{
    using namespace std::placeholders;
    const QSharedPointer<curlpp::Easy>& easy = handle();
    if (!easy)
        return;
    easy->setOpt(curlpp::options::ReadFunction(std::bind(&ClientCurl::StreamReadData, device, _1, _2, _3)));
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
