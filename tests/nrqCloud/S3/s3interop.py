"""An independent S3 client (boto3) for the interop test of our S3 connection.

  s3interop.py get ENDPOINT BUCKET KEY OUTFILE   -> body into OUTFILE, metadata as JSON on stdout
  s3interop.py put ENDPOINT BUCKET KEY INFILE PARTSIZE META_JSON
      PARTSIZE 0: one PUT; otherwise a multipart upload with parts of that size
  s3interop.py list ENDPOINT BUCKET PREFIX       -> keys as a JSON array on stdout

Credentials come from the environment: S3_ACCESS_KEY, S3_SECRET_KEY, S3_REGION.
"""
import json
import os
import sys

import boto3
from boto3.s3.transfer import TransferConfig
from botocore.config import Config


def client(endpoint):
    return boto3.client(
        "s3",
        endpoint_url=endpoint,
        aws_access_key_id=os.environ["S3_ACCESS_KEY"],
        aws_secret_access_key=os.environ["S3_SECRET_KEY"],
        region_name=os.environ.get("S3_REGION", "us-east-1"),
        config=Config(signature_version="s3v4", s3={"addressing_style": "path"},
                      retries={"max_attempts": 1}),
    )


def main(argv):
    command, endpoint, bucket = argv[1], argv[2], argv[3]
    s3 = client(endpoint)
    if command == "get":
        key, out = argv[4], argv[5]
        reply = s3.get_object(Bucket=bucket, Key=key)
        with open(out, "wb") as f:
            f.write(reply["Body"].read())
        json.dump({"metadata": reply.get("Metadata", {}), "contentType": reply.get("ContentType", "")},
                  sys.stdout)
    elif command == "put":
        key, source, part_size, meta = argv[4], argv[5], int(argv[6]), json.loads(argv[7])
        extra = {"Metadata": meta}
        if part_size == 0:
            with open(source, "rb") as f:
                s3.put_object(Bucket=bucket, Key=key, Body=f.read(), **extra)
        else:
            config = TransferConfig(multipart_threshold=part_size, multipart_chunksize=part_size,
                                    use_threads=False)
            s3.upload_file(source, bucket, key, ExtraArgs=extra, Config=config)
    elif command == "list":
        prefix = argv[4]
        keys = []
        for page in s3.get_paginator("list_objects").paginate(Bucket=bucket, Prefix=prefix):
            keys.extend(item["Key"] for item in page.get("Contents", []))
        json.dump(keys, sys.stdout)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
