#include "Foundation/Http/verbrules.h"

#include "Foundation/Http/clientcurl.h"

namespace NRQ {
namespace Cloud {
namespace Api {

using Engine = CloudHttp::CloudHttpPrivate;

bool VerbRules::isSuccess(Verb verb, long status)
{
    switch (verb) {
    case Engine::GET:
        return status == 200 || status == 206;
    case Engine::PUT:
    case Engine::POST:
        return status == 200 || status == 201 || status == 202;
    case Engine::DELETE:
        return status == 200;
    case Engine::HEAD:
        return status == 200 || status == 204;
    }
    return false;
}

std::atomic<quint64>& VerbRules::attempts(Verb verb)
{
    switch (verb) {
    case Engine::GET: return ClientCurl::CountGet;
    case Engine::PUT: return ClientCurl::CountPut;
    case Engine::POST: return ClientCurl::CountPost;
    case Engine::DELETE: return ClientCurl::CountDelete;
    case Engine::HEAD: break;
    }
    return ClientCurl::CountHead;
}

std::atomic<quint64>& VerbRules::failures(Verb verb)
{
    switch (verb) {
    case Engine::GET: return ClientCurl::CountGetError;
    case Engine::PUT: return ClientCurl::CountPutError;
    case Engine::POST: return ClientCurl::CountPostError;
    case Engine::DELETE: return ClientCurl::CountDeleteError;
    case Engine::HEAD: break;
    }
    return ClientCurl::CountHeadError;
}

bool VerbRules::sendsBody(Verb verb)
{
    return verb == Engine::PUT || verb == Engine::POST;
}

bool VerbRules::retriesTimeout(Verb verb)
{
    return verb != Engine::GET;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
