#pragma once

// Host names the capability records carry as default endpoints, and the
// maker's web address of the user agent. Each is written here once.
//
// The edition's own services and the maker's site exist only inside this
// system, so they sit under the reserved ".invalid" domain until a deployment
// names real ones. Third-party providers use their real public hosts.

namespace NRQ {
namespace Cloud {
namespace Info {
namespace ServiceHost {

// The edition's own services.
inline constexpr char MakerWebSite[] = "https://www.quillmarsh.invalid";
inline constexpr char PelloxStorage[] = "storage.pellox.invalid";
inline constexpr char PelloxStageStorage[] = "storage-beta.pellox.invalid";

// Amazon S3: regional hosts are a region label, a dot and this domain.
inline constexpr char AmazonS3[] = "amazonaws.com";
inline constexpr char AmazonS3China[] = "s3.cn-north-1.amazonaws.com.cn";

// Other S3-compatible providers with a fixed endpoint.
inline constexpr char DreamObjects[] = "objects-us-east-1.dream.io";
inline constexpr char Verizon[] = "storage-iad3a.cloud.verizon.com";
inline constexpr char ThinkOn[] = "s3.thinkon.com";

} // namespace ServiceHost
} // namespace Info
} // namespace Cloud
} // namespace NRQ
