#pragma once

// The Pellox provider types: S3 connections that name the bucket in the host.

#include "S3/cloudamazons3like.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Pellox storage.
class CloudPellox : public CloudAmazonS3Like
{
public:
    CloudPellox();
    ~CloudPellox() override;
};

/// Pellox storage with zero-knowledge encryption.
class CloudNrqZkPellox : public CloudAmazonS3Like
{
public:
    CloudNrqZkPellox();
    ~CloudNrqZkPellox() override;
};

/// The staging service of Pellox storage with zero-knowledge encryption.
class CloudNrqZkPelloxStage : public CloudAmazonS3Like
{
public:
    CloudNrqZkPelloxStage();
    ~CloudNrqZkPelloxStage() override;
};

/// The staging service of Pellox storage.
class CloudPelloxStage : public CloudAmazonS3Like
{
public:
    CloudPelloxStage();
    ~CloudPelloxStage() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
