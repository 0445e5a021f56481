#pragma once

// The S3-compatible provider types that differ from the generic connection only in
// their type: buckets in the request path, everything else from the provider record.

#include "S3/cloudamazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudScality : public CloudAmazonS3Like
{
public:
    CloudScality();
    ~CloudScality() override;
};

class CloudDreamObjects : public CloudAmazonS3Like
{
public:
    CloudDreamObjects();
    ~CloudDreamObjects() override;
};

class CloudCloudian : public CloudAmazonS3Like
{
public:
    CloudCloudian();
    ~CloudCloudian() override;
};

class CloudThinkOn : public CloudAmazonS3Like
{
public:
    CloudThinkOn();
    ~CloudThinkOn() override;
};

class CloudAruba : public CloudAmazonS3Like
{
public:
    CloudAruba();
    ~CloudAruba() override;
};

class CloudTiscali : public CloudAmazonS3Like
{
public:
    CloudTiscali();
    ~CloudTiscali() override;
};

class CloudSeeweb : public CloudAmazonS3Like
{
public:
    CloudSeeweb();
    ~CloudSeeweb() override;
};

class CloudCenturyLink : public CloudAmazonS3Like
{
public:
    CloudCenturyLink();
    ~CloudCenturyLink() override;
};

class CloudDunkel : public CloudAmazonS3Like
{
public:
    CloudDunkel();
    ~CloudDunkel() override;
};

class CloudConnectria : public CloudAmazonS3Like
{
public:
    CloudConnectria();
    ~CloudConnectria() override;
};

class CloudHostEurope : public CloudAmazonS3Like
{
public:
    CloudHostEurope();
    ~CloudHostEurope() override;
};

class CloudGreenQloud : public CloudAmazonS3Like
{
public:
    CloudGreenQloud();
    ~CloudGreenQloud() override;
};

class CloudConstant : public CloudAmazonS3Like
{
public:
    CloudConstant();
    ~CloudConstant() override;
};

class CloudWebzilla : public CloudAmazonS3Like
{
public:
    CloudWebzilla();
    ~CloudWebzilla() override;
};

class CloudVerizon : public CloudAmazonS3Like
{
public:
    CloudVerizon();
    ~CloudVerizon() override;
};

/// Minio: always path style with the record's signature version, also when the private
/// part comes from the provider plug-in with other defaults.
class CloudMinio : public CloudAmazonS3Like
{
public:
    CloudMinio();
    ~CloudMinio() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
