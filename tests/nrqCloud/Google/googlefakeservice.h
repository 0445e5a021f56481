/*
 * Plays the storage service to a connection under test: the server hands each request to handle(),
 * which parses the target, classifies the call into a kind and records it. A scripted reply queued
 * for that kind answers first, before any check or change of state. OAuth2 calls and signed links
 * then prove themselves by their own fields, while the others pass authorized() before the method
 * for their kind works on the maps. Tests prepare and inspect the same maps through public methods
 * that take the mutex and return copies, so keys, buckets and tokens must be added before the
 * request that needs them.
 */
#pragma once

// A stateful stand-in for Google Cloud Storage's XML interface and the provider's OAuth2
// endpoints on 127.0.0.1 (no emulator exists), built on the scripted HTTP server. It keeps
// buckets, objects, resumable sessions, tokens, authorization codes and refresh tokens in
// memory and checks what the service checks for the calls the connection makes: GOOG1
// signatures over the path as sent and the request date, bearer tokens and the project
// header, signed links (HMAC-SHA1, or RSA-SHA256 verified with Python's cryptography),
// service-account assertions, the installed application's client, one-time codes, and
// the resumable-upload rules (ranges in step, non-final chunks in whole 256 KiB granules).
// Scripted failures take the place of the next answers to a kind of call:
//
//   NrqTest::GoogleFakeService service;
//   service.addHmacKey("GOOGKEY", "secret");
//   service.addBucket("photos");
//   service.inject("resumable-chunk", NrqTest::ScriptedReply(503));
//   ... connect with {"Endpoint": service.endpoint(), "AuthType": 0, ...} ...
//   QCOMPARE(service.count("resumable-chunk"), 2);

#include "scriptedhttpserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <functional>

namespace NrqTest {

/// Verifies an RS256 (PKCS#1 v1.5, SHA-256) signature with Python's cryptography, an
/// implementation of its own; false when the signature or the interpreter fails.
inline bool verifyRs256WithPython(const QString& python, const QByteArray& publicKeyPem, const QByteArray& message,
                                  const QByteArray& signature)
{
    // With -c the arguments start at sys.argv[1]: key, message, signature. verify() raises on a
    // mismatch, so Python ends with a non-zero exit code and prints nothing to standard output.
    static const char script[] =
        "import base64, sys\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import padding\n"
        "key = serialization.load_pem_public_key(base64.b64decode(sys.argv[1]))\n"
        "key.verify(base64.b64decode(sys.argv[3]), base64.b64decode(sys.argv[2]), padding.PKCS1v15(), "
        "hashes.SHA256())\n"
        "print('valid')\n";
    QProcess process;
    // The arguments travel as Base64 because the message can contain line breaks and the signature
    // is raw bytes.
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromLatin1(publicKeyPem.toBase64()),
                           QString::fromLatin1(message.toBase64()), QString::fromLatin1(signature.toBase64())});
    // An interpreter that can't be started, runs past 30 seconds or crashes counts as a failed
    // verification.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    return process.exitCode() == 0 && process.readAllStandardOutput().trimmed() == "valid";
}

class GoogleFakeService
{
public:
    static constexpr qint64 Granule = 262144;

    struct Object
    {
        QByteArray data;
        QByteArray contentType;
        QByteArray contentEncoding;
        QMap<QByteArray, QByteArray> meta; // x-goog-meta-* by lower-case name
        // The quotes are part of the value, as etagOf() makes it, and get() compares If-Match with
        // them included.
        QByteArray etag;
    };

    struct Bucket
    {
        QByteArray created;
        QByteArray location;
        QByteArray storageClass;
        QMap<QByteArray, Object> objects; // by key bytes (UTF-8): the service's order
    };

    // A resumable upload. Its object enters the bucket only once the last byte has arrived; the
    // entry stays afterwards with done set, so that a repeated final chunk can be answered.
    struct Session
    {
        QByteArray bucket;
        QByteArray key;
        Object object; // metadata of the start request
        QByteArray received;
        bool done = false;
    };

    /// One request as the service classified it; form holds the decoded OAuth2 form or query.
    struct Call
    {
        // One of the names classify() returns; inject(), calls() and count() select by the same
        // names.
        QByteArray kind;
        RecordedRequest request;
        QMap<QByteArray, QByteArray> form;
    };

    GoogleFakeService()
    {
        // The responder keeps the address of this object, which is why copying is ruled out below.
        m_server.setResponder([this](const RecordedRequest& request) { return handle(request); });
    }

    GoogleFakeService(const GoogleFakeService&) = delete;
    GoogleFakeService& operator=(const GoogleFakeService&) = delete;

    bool isListening() const { return m_server.isListening(); }
    ScriptedHttpServer& server() { return m_server; }

    /// "http://127.0.0.1:<port>/", the "Endpoint" of an account.
    QString endpoint() const { return m_server.url(QStringLiteral("/")).toString(); }
    // Also the audience a service-account assertion has to name: serviceAccountToken() compares
    // the "aud" claim with this text, port included.
    QUrl tokenUrl() const { return m_server.url(QStringLiteral("/oauth2/v4/token")); }
    QUrl refreshUrl() const { return m_server.url(QStringLiteral("/o/oauth2/token")); }
    QUrl tokenInfoUrl() const { return m_server.url(QStringLiteral("/oauth2/v3/tokeninfo")); }

    // Set-up.

    void addHmacKey(const QByteArray& accessKey, const QByteArray& secret)
    {
        QMutexLocker lock(&m_mutex);
        m_hmacKeys.insert(accessKey, secret);
    }
    /// A service account whose assertions and links are checked with the public key (PEM).
    void addServiceAccount(const QByteArray& email, const QByteArray& publicKeyPem, const QString& python)
    {
        // One interpreter serves all accounts; the path given last is the one used.
        QMutexLocker lock(&m_mutex);
        m_serviceAccounts.insert(email, publicKeyPem);
        m_python = python;
    }
    /// Every assertion's signature is verified too (a Python run per token request).
    void setVerifyAssertions(bool verify)
    {
        // Off by default: an assertion then needs the right form and claims, plus a signature part
        // that is not empty.
        QMutexLocker lock(&m_mutex);
        m_verifyAssertions = verify;
    }
    void setProject(const QByteArray& projectId)
    {
        // Compared with the x-goog-project-id header of bearer calls; GOOG1 calls are not asked
        // for it.
        QMutexLocker lock(&m_mutex);
        m_project = projectId;
    }
    void setClient(const QByteArray& id, const QByteArray& secret)
    {
        QMutexLocker lock(&m_mutex);
        m_clientId = id;
        m_clientSecret = secret;
    }
    /// A new one-time authorization code of the installed application.
    QByteArray addAuthorizationCode()
    {
        QMutexLocker lock(&m_mutex);
        // The '+' and '/' make the client's encoding matter: a bare '+' in the form is decoded to
        // a space, and the code is then unknown.
        const QByteArray code = "4/0Afake+code/" + QByteArray::number(++m_serial);
        m_codes.insert(code, false);
        return code;
    }
    void addRefreshToken(const QByteArray& token)
    {
        QMutexLocker lock(&m_mutex);
        m_refreshTokens.insert(token);
    }
    /// The "expires_in" of the access tokens handed out from now on.
    void setTokenLife(int seconds)
    {
        // Also sets when the service itself stops accepting the token. Tokens already issued keep
        // their expiry, and a negative value issues tokens that have already expired.
        QMutexLocker lock(&m_mutex);
        m_tokenLife = seconds;
    }
    /// Every access token handed out so far is refused from now on.
    void revokeTokens()
    {
        // Refresh tokens and service accounts stay, so a client can obtain a new access token
        // after the 401.
        QMutexLocker lock(&m_mutex);
        m_tokens.clear();
    }
    void addBucket(const QByteArray& name)
    {
        // Adding a name that exists replaces the bucket and drops its objects.
        QMutexLocker lock(&m_mutex);
        m_buckets.insert(name, Bucket{"2026-01-02T03:04:05.000Z", "US", "STANDARD", {}});
    }
    /// Replaces the next `times` answers to the kind of call by the reply.
    void inject(const QByteArray& kind, const ScriptedReply& reply, int times = 1)
    {
        // Entries of one kind are used up in the order they were added, and entries of other kinds
        // don't hold them back. A 503 injected with times = 2 gives two 503 answers, and the third
        // call is handled normally.
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < times; ++i)
            m_injected.append(qMakePair(kind, reply));
    }
    /// The next chunk of a resumable upload keeps only this many of its bytes (a 308 then
    /// reports the shorter range).
    void keepOnlyOfNextChunk(qint64 bytes)
    {
        // Applies once: chunk() resets the limit after using it. 0 discards the whole chunk, and a
        // negative value means no limit.
        QMutexLocker lock(&m_mutex);
        m_keepLimit = bytes;
    }
    /// Resumable starts answer without the "X-GUploader-UploadID" header (and without "Location").
    void setOmitUploadId(bool omit)
    {
        // The session is still created, so only the client's knowledge of its id is missing.
        QMutexLocker lock(&m_mutex);
        m_omitUploadId = omit;
    }

    // Inspection.

    QList<Call> calls(const QByteArray& kind = QByteArray()) const
    {
        // Refused calls and those answered by an injected reply are included, since handle()
        // records before it decides.
        QMutexLocker lock(&m_mutex);
        if (kind.isEmpty())
            return m_calls;
        QList<Call> selected;
        for (const Call& call : m_calls)
            if (call.kind == kind)
                selected.append(call);
        return selected;
    }
    // Counts attempts, not successes: one injected 503 followed by a retry that works gives 2.
    int count(const QByteArray& kind) const { return calls(kind).size(); }
    QByteArrayList kinds() const
    {
        // No lock is taken here, because calls() takes it and the mutex is not recursive.
        QByteArrayList list;
        for (const Call& call : calls())
            list << call.kind;
        return list;
    }
    void clearCalls()
    {
        // Clears the recorded calls only; refusals(), buckets, sessions and tokens keep their
        // contents.
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }
    bool hasObject(const QByteArray& bucket, const QByteArray& key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_buckets.value(bucket).objects.contains(key);
    }
    Object object(const QByteArray& bucket, const QByteArray& key) const
    {
        QMutexLocker lock(&m_mutex);
        // A missing bucket or key yields a default Object, which looks like an empty one;
        // hasObject() tells the two apart.
        return m_buckets.value(bucket).objects.value(key);
    }
    bool hasBucket(const QByteArray& name) const
    {
        QMutexLocker lock(&m_mutex);
        return m_buckets.contains(name);
    }
    Bucket bucket(const QByteArray& name) const
    {
        QMutexLocker lock(&m_mutex);
        return m_buckets.value(name);
    }
    /// What a resumable session holds so far.
    QByteArray received(const QByteArray& uploadId) const
    {
        QMutexLocker lock(&m_mutex);
        // Still returns the whole content after the upload has finished, and an empty array for an
        // unknown id.
        return m_sessions.value(uploadId).received;
    }
    /// Every refused request with its reason, for the failure message of a test.
    QStringList refusals() const
    {
        // Lists what went through refuse(). Plain answers such as NoSuchKey, BucketNotEmpty or a
        // failed If-Match are not in it, nor are injected replies.
        QMutexLocker lock(&m_mutex);
        return m_refusals;
    }

    /// "Mon, 02 Jan 2026 03:04:05 GMT" of the moment.
    static QByteArray httpDate(const QDateTime& time)
    {
        // The C locale gives English day and month names whatever the system's language, and the
        // conversion to UTC is what makes the fixed " GMT" true.
        return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
    }

    // Reads name=value pairs, for example "code=4%2F0A%2Bb&x=a+b" into code "4/0A+b" and x "a b".
    // If a name occurs twice, the last value stays.
    static QMap<QByteArray, QByteArray> decodeForm(const QByteArray& text)
    {
        QMap<QByteArray, QByteArray> form;
        // Split before decoding, so an encoded "%26" or "%3D" inside a value does not act as a
        // separator.
        for (const QByteArray& item : text.split('&')) {
            if (item.isEmpty())
                continue;
            // Only the first '=' separates, so Base64 padding in a value is kept; an item without
            // one becomes a name with an empty value.
            const int equals = item.indexOf('=');
            QByteArray name = equals < 0 ? item : item.left(equals);
            QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
            // '+' becomes a space before the percent decoding; the other way round, a "%2B" would
            // end up as a space too.
            form.insert(QByteArray::fromPercentEncoding(name.replace('+', ' ')),
                        QByteArray::fromPercentEncoding(value.replace('+', ' ')));
        }
        return form;
    }

    // The writer escapes the texts. The pairs in extra follow as elements of their own, in the
    // order given, such as StringToSign or ArgumentName.
    static QByteArray errorXml(const QByteArray& code, const QByteArray& message,
                               const QList<QPair<QByteArray, QByteArray>>& extra = {})
    {
        QByteArray body;
        QXmlStreamWriter xml(&body);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("Error"));
        xml.writeTextElement(QStringLiteral("Code"), QString::fromUtf8(code));
        xml.writeTextElement(QStringLiteral("Message"), QString::fromUtf8(message));
        for (const auto& field : extra)
            xml.writeTextElement(QString::fromUtf8(field.first), QString::fromUtf8(field.second));
        xml.writeEndElement();
        xml.writeEndDocument();
        return body;
    }

    // Public, so a test can pass such a reply to inject() and get the same form as the service's
    // own refusals.
    static ScriptedReply error(int status, const QByteArray& code, const QByteArray& message = "scripted",
                               const QList<QPair<QByteArray, QByteArray>>& extra = {})
    {
        return ScriptedReply(status, errorXml(code, message, extra)).header("Content-Type", "application/xml");
    }

    static ScriptedReply json(int status, const QJsonObject& object)
    {
        return ScriptedReply(status, QJsonDocument(object).toJson(QJsonDocument::Compact))
            .header("Content-Type", "application/json; charset=utf-8");
    }

private:
    // A request target taken apart. "/photos/a%2Fb/c?upload_id=X" gives bucket "photos", key
    // "a/b/c" and upload_id "X" in the query.
    struct Target
    {
        // Kept exactly as sent, without the query, because the GOOG1 signature covers the encoded
        // form.
        QByteArray rawPath;
        QByteArray bucket;
        QByteArray key; // decoded
        QMap<QByteArray, QByteArray> query;
    };

    static Target parseTarget(const QByteArray& target)
    {
        Target t;
        const int q = target.indexOf('?');
        t.rawPath = q < 0 ? target : target.left(q);
        if (q >= 0)
            t.query = decodeForm(target.mid(q + 1));
        QByteArray rest = t.rawPath.mid(1);
        // Searched before decoding, so that an encoded slash does not move the border between
        // bucket and key. "/" leaves both empty, while "/photos" and "/photos/" both leave the key
        // empty.
        const int slash = rest.indexOf('/');
        t.bucket = QByteArray::fromPercentEncoding(slash < 0 ? rest : rest.left(slash));
        // A '+' in the path stays a plus here, unlike in the query, where decodeForm() makes it a
        // space.
        t.key = slash < 0 ? QByteArray() : QByteArray::fromPercentEncoding(rest.mid(slash + 1));
        return t;
    }

    // Notes the reason for refusals() and passes the reply through. It writes to m_refusals, so
    // the caller must hold the mutex, as handle() does.
    ScriptedReply refuse(const QByteArray& kind, const QString& reason, const ScriptedReply& reply)
    {
        m_refusals << QString::fromLatin1(kind) + QStringLiteral(": ") + reason;
        return reply;
    }

    // Names the call by path, query and method. The tests run from special to general, so their
    // order decides: a request matching two of them gets the earlier name.
    QByteArray classify(const RecordedRequest& request, const Target& t) const
    {
        // The OAuth2 paths come first, as they would otherwise be taken for objects in buckets
        // named "oauth2" or "o".
        if (t.rawPath == "/oauth2/v4/token") {
            const QByteArray grant = decodeForm(request.body).value("grant_type");
            // Any grant other than a code counts as "jwt"; serviceAccountToken() then refuses the
            // ones it doesn't know.
            return grant == "authorization_code" ? "code" : "jwt";
        }
        if (t.rawPath == "/o/oauth2/token")
            return "refresh";
        if (t.rawPath == "/oauth2/v3/tokeninfo")
            return "tokeninfo";
        // Recognized by its query, ahead of the plain reads, because a link carries its proof
        // there and not in an Authorization header.
        if (request.method == "GET" && t.query.contains("GoogleAccessId"))
            return "signed-get";
        if (t.bucket.isEmpty())
            return request.method == "GET" ? "list-buckets" : "unknown";
        if (t.key.isEmpty()) {
            if (request.method == "GET")
                return "list";
            if (request.method == "PUT")
                return "create-bucket";
            if (request.method == "DELETE")
                return "delete-bucket";
            return "unknown";
        }
        if (request.method == "POST" && request.header("x-goog-resumable") == "start")
            return "resumable-start";
        // Has to precede the plain PUT, or each chunk would be stored as a complete object.
        if (request.method == "PUT" && t.query.contains("upload_id"))
            return "resumable-chunk";
        if (request.method == "PUT")
            return "put";
        if (request.method == "GET")
            return "get";
        if (request.method == "DELETE")
            return "delete";
        return "unknown";
    }

    ScriptedReply handle(const RecordedRequest& request)
    {
        // Held until the answer is complete. The private methods below rely on it and must not
        // call the public ones that lock, which would deadlock.
        QMutexLocker lock(&m_mutex);
        const Target t = parseTarget(request.target);
        const QByteArray kind = classify(request, t);
        Call call{kind, request, {}};
        // A GET carries the fields in its query, the other methods carry them in the body.
        if (kind == "jwt" || kind == "code" || kind == "refresh" || kind == "tokeninfo")
            call.form = request.method == "GET" ? t.query : decodeForm(request.body);
        // Recorded before anything can return, so that a test sees the calls that failed as well.
        m_calls.append(call);

        // The first entry of this kind is removed and returned, with nothing else touched. After
        // an injected 503 for a chunk, the session holds what it held before, so a retry with the
        // same range is still in step.
        for (int i = 0; i < m_injected.size(); ++i) {
            if (m_injected.at(i).first == kind)
                return m_injected.takeAt(i).second;
        }

        // These kinds carry their own credentials (assertion, client, token or signature) and
        // would fail authorized().
        if (kind == "jwt")
            return serviceAccountToken(call.form);
        if (kind == "code")
            return exchangeCode(call.form);
        if (kind == "refresh")
            return refresh(call.form);
        if (kind == "tokeninfo")
            return tokenInfo(call.form);
        if (kind == "signed-get")
            return signedGet(t);

        ScriptedReply refused;
        // Sets refused only when it returns false.
        if (!authorized(kind, request, t, &refused))
            return refused;

        // The bucket calls decide for themselves what a missing or existing bucket means, so they
        // come before the common check.
        if (kind == "list-buckets")
            return listBuckets();
        if (kind == "create-bucket")
            return createBucket(t, request);
        if (kind == "delete-bucket")
            return deleteBucket(t);
        if (kind == "list")
            return list(t);
        // The object methods rely on this check: writing through m_buckets[...] would create a
        // bucket that doesn't exist.
        if (!m_buckets.contains(t.bucket))
            return error(404, "NoSuchBucket", "The specified bucket does not exist.");
        if (kind == "put")
            return put(t, request);
        if (kind == "get")
            return get(t, request);
        if (kind == "delete")
            return remove(t);
        if (kind == "resumable-start")
            return startSession(t, request);
        if (kind == "resumable-chunk")
            return chunk(t, request);
        return refuse(kind, QStringLiteral("unknown call"), error(400, "InvalidRequest", "unknown call"));
    }

    // Authorization of the storage calls.

    QByteArray canonical(const RecordedRequest& request, const QByteArray& rawPath) const
    {
        // Builds the text a GOOG1 signature covers. An absent header leaves its line empty, so a
        // plain GET of /photos/a gives "GET", two empty lines, the date, then the x-goog- lines
        // and "/photos/a".
        QByteArray text = request.method + '\n' + request.header("Content-MD5") + '\n' +
                          request.header("Content-Type") + '\n' + request.header("Date") + '\n';
        // The map puts the extension headers in order of their lower-case names, whatever order
        // and case they were sent in.
        QMap<QByteArray, QByteArray> extension;
        for (const auto& h : request.headers) {
            const QByteArray name = h.first.toLower();
            if (name.startsWith("x-goog-"))
                extension.insert(name, h.second);
        }
        for (auto it = extension.cbegin(); it != extension.cend(); ++it)
            text += it.key() + ':' + it.value() + '\n';
        // The path ends the text; the query is not signed, so upload_id or prefix does not change
        // the signature.
        return text + rawPath;
    }

    // Accepts either a GOOG1 signature or a bearer token. On failure it notes the reason, fills
    // refused and returns false; a request with neither is refused as anonymous.
    bool authorized(const QByteArray& kind, const RecordedRequest& request, const Target& t, ScriptedReply* refused)
    {
        const QByteArray authorization = request.header("Authorization");
        if (authorization.startsWith("GOOG1 ")) {
            const QByteArray credential = authorization.mid(6);
            // Without a colon, left(-1) yields the whole text; the check of colon below refuses
            // that case.
            const int colon = credential.indexOf(':');
            const QByteArray key = credential.left(colon);
            if (colon < 0 || !m_hmacKeys.contains(key)) {
                *refused = refuse(kind, QStringLiteral("unknown access key"),
                                  error(403, "InvalidAccessKeyId", "The access key is not known."));
                return false;
            }
            const QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(request.header("Date")),
                                                           QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
            // The parsed time is labelled local, as 'GMT' is only literal text in the format.
            // Changing the time spec relabels it without shifting: 03:04:05 stays 03:04:05, now in
            // UTC.
            QDateTime utc = date;
            utc.setTimeSpec(Qt::UTC);
            // Up to 15 minutes either way are accepted. A missing or malformed Date is invalid and
            // gets the same answer.
            if (!date.isValid() || qAbs(utc.secsTo(QDateTime::currentDateTimeUtc())) > 900) {
                *refused = refuse(kind, QStringLiteral("date"),
                                  error(403, "RequestTimeTooSkewed", "The request time is too far from ours."));
                return false;
            }
            const QByteArray text = canonical(request, t.rawPath);
            const QByteArray expected =
                QMessageAuthenticationCode::hash(text, m_hmacKeys.value(key), QCryptographicHash::Sha1).toBase64();
            // The reply and the refusal both carry the text signed here, so a failing test can
            // compare it with the client's.
            if (credential.mid(colon + 1) != expected) {
                *refused = refuse(kind, QStringLiteral("signature over ") + QString::fromUtf8(text),
                                  error(403, "SignatureDoesNotMatch", "The signature does not match.",
                                        {{"StringToSign", text}}));
                return false;
            }
            return true;
        }
        if (authorization.startsWith("Bearer ")) {
            const QByteArray token = authorization.mid(7);
            // Expired tokens stay in the map, so the time has to be checked besides the presence;
            // revoked ones are gone from it.
            if (!m_tokens.contains(token) || m_tokens.value(token) < QDateTime::currentDateTimeUtc()) {
                *refused = refuse(kind, QStringLiteral("token"), error(401, "AuthenticationRequired", "Invalid Credentials"));
                return false;
            }
            // Checked after the token, so a call with both wrong gets the 401 and not the 400.
            if (request.header("x-goog-project-id") != m_project) {
                *refused = refuse(kind, QStringLiteral("project"),
                                  error(400, "InvalidArgument", "Invalid project.", {{"ArgumentName", "x-goog-project-id"}}));
                return false;
            }
            return true;
        }
        *refused = refuse(kind, QStringLiteral("anonymous"), error(403, "AccessDenied", "Anonymous caller."));
        return false;
    }

    // OAuth2.

    QByteArray issueToken()
    {
        // The serial number keeps tokens distinct, even two issued within the same second. The
        // expiry is fixed now: with a life of 3600, a token issued at 12:00:00 is accepted until
        // 13:00:00.
        const QByteArray token = "ya29.fake-token-" + QByteArray::number(++m_serial);
        m_tokens.insert(token, QDateTime::currentDateTimeUtc().addSecs(m_tokenLife));
        return token;
    }

    static ScriptedReply oauthError(const QByteArray& error)
    {
        return json(400, {{QStringLiteral("error"), QString::fromLatin1(error)}});
    }

    // Exchanges a signed assertion for an access token. The checks go from the outside in: grant
    // type, three-part form, claims, then the signature if that is switched on.
    ScriptedReply serviceAccountToken(const QMap<QByteArray, QByteArray>& form)
    {
        if (form.value("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer")
            return refuse("jwt", QStringLiteral("grant"), oauthError("unsupported_grant_type"));
        const QByteArrayList parts = form.value("assertion").split('.');
        // Header, claims and signature are joined by dots. An empty signature is refused even when
        // signatures are not verified.
        if (parts.size() != 3 || parts.at(2).isEmpty())
            return refuse("jwt", QStringLiteral("assertion form"), oauthError("invalid_grant"));
        // A part that isn't valid Base64url decodes to nothing, so its JSON object is empty and
        // the claims check refuses it.
        const auto decode = [](const QByteArray& part) {
            return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        };
        const QJsonObject header = QJsonDocument::fromJson(decode(parts.at(0))).object();
        const QJsonObject claims = QJsonDocument::fromJson(decode(parts.at(1))).object();
        const QByteArray issuer = claims.value(QStringLiteral("iss")).toString().toUtf8();
        // The issuer must be an account added before, the audience tokenUrl(), and the lifetime
        // exactly one hour: "iat" 1000 needs "exp" 4600.
        if (header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256") || !m_serviceAccounts.contains(issuer)
            || claims.value(QStringLiteral("aud")).toString() != tokenUrl().toString()
            || claims.value(QStringLiteral("exp")).toVariant().toLongLong()
                   - claims.value(QStringLiteral("iat")).toVariant().toLongLong()
               != 3600)
            return refuse("jwt", QStringLiteral("claims"), oauthError("invalid_grant"));
        // The signature covers the two encoded parts with the dot between them, just as sent, not
        // the decoded JSON.
        if (m_verifyAssertions
            && !verifyRs256WithPython(m_python, m_serviceAccounts.value(issuer), parts.at(0) + '.' + parts.at(1),
                                      decode(parts.at(2))))
            return refuse("jwt", QStringLiteral("assertion signature"), oauthError("invalid_grant"));
        return json(200, {{QStringLiteral("access_token"), QString::fromLatin1(issueToken())},
                          {QStringLiteral("expires_in"), m_tokenLife},
                          {QStringLiteral("token_type"), QStringLiteral("Bearer")}});
    }

    bool clientMatches(const QMap<QByteArray, QByteArray>& form) const
    {
        return form.value("client_id") == m_clientId && form.value("client_secret") == m_clientSecret;
    }

    // Trades an authorization code for an access token and a refresh token. A wrong client or
    // redirect is refused before the code is looked at, so the code stays usable.
    ScriptedReply exchangeCode(const QMap<QByteArray, QByteArray>& form)
    {
        if (!clientMatches(form))
            return refuse("code", QStringLiteral("client"), oauthError("invalid_client"));
        if (form.value("redirect_uri") != "urn:ietf:wg:oauth:2.0:oob")
            return refuse("code", QStringLiteral("redirect"), oauthError("redirect_uri_mismatch"));
        const QByteArray code = form.value("code");
        if (!m_codes.contains(code) || m_codes.value(code))
            return refuse("code", QStringLiteral("code used or unknown"), oauthError("invalid_grant"));
        // The code stays in the map marked as used, so a second exchange fails with invalid_grant.
        m_codes.insert(code, true);
        const QByteArray refreshToken = "1//fake-refresh/" + QByteArray::number(++m_serial);
        // Registered before the reply goes out, so that refresh() accepts it from the first use.
        m_refreshTokens.insert(refreshToken);
        return json(200, {{QStringLiteral("access_token"), QString::fromLatin1(issueToken())},
                          {QStringLiteral("expires_in"), m_tokenLife},
                          {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
                          {QStringLiteral("token_type"), QStringLiteral("Bearer")}});
    }

    ScriptedReply refresh(const QMap<QByteArray, QByteArray>& form)
    {
        if (!clientMatches(form))
            return refuse("refresh", QStringLiteral("client"), oauthError("invalid_client"));
        // A refresh token is not used up: it stays in the set, and the reply below brings no new
        // one.
        if (form.value("grant_type") != "refresh_token" || !m_refreshTokens.contains(form.value("refresh_token")))
            return refuse("refresh", QStringLiteral("refresh token"), oauthError("invalid_grant"));
        return json(200, {{QStringLiteral("access_token"), QString::fromLatin1(issueToken())},
                          {QStringLiteral("expires_in"), m_tokenLife},
                          {QStringLiteral("token_type"), QStringLiteral("Bearer")}});
    }

    ScriptedReply tokenInfo(const QMap<QByteArray, QByteArray>& form)
    {
        const QByteArray token = form.value("access_token");
        if (!m_tokens.contains(token))
            return refuse("tokeninfo", QStringLiteral("token"),
                          json(400, {{QStringLiteral("error_description"), QStringLiteral("Invalid Value")}}));
        // The lifetime is what remains: a token issued ten minutes ago with a life of 3600 reports
        // about 3000 seconds.
        return json(200, {{QStringLiteral("aud"), QString::fromLatin1(m_clientId)},
                          {QStringLiteral("expires_in"),
                           QDateTime::currentDateTimeUtc().secsTo(m_tokens.value(token))}});
    }

    // Signed links.

    ScriptedReply signedGet(const Target& t)
    {
        const QByteArray signer = t.query.value("GoogleAccessId");
        const QByteArray expires = t.query.value("Expires");
        // decodeForm() has already undone the percent encoding, so a '+' of the Base64 text must
        // have been sent as "%2B".
        const QByteArray signature = QByteArray::fromBase64(t.query.value("Signature"));
        // Expires is in seconds since the epoch; a missing or non-numeric value reads as 0 and so
        // counts as expired.
        if (expires.toLongLong() < QDateTime::currentSecsSinceEpoch())
            return refuse("signed-get", QStringLiteral("expired"), error(400, "ExpiredToken", "The link has expired."));
        // Here the expiry stands where the Date would be, the MD5 and type lines are empty, and
        // the path is built from the decoded names, unlike in canonical(). For "a b" in photos the
        // last line is "/photos/a b".
        const QByteArray text = "GET\n\n\n" + expires + "\n/" + t.bucket + '/' + t.key;
        bool valid = false;
        // The signer is looked up as an access key first and then as a service account; an unknown
        // one leaves valid false.
        if (m_hmacKeys.contains(signer))
            valid = QMessageAuthenticationCode::hash(text, m_hmacKeys.value(signer), QCryptographicHash::Sha1) == signature;
        else if (m_serviceAccounts.contains(signer))
            valid = verifyRs256WithPython(m_python, m_serviceAccounts.value(signer), text, signature);
        if (!valid)
            return refuse("signed-get", QStringLiteral("signature over ") + QString::fromUtf8(text),
                          error(403, "SignatureDoesNotMatch", "The signature does not match."));
        // Looked up only after the signature holds. A missing bucket is reported as NoSuchKey too.
        const auto bucket = m_buckets.constFind(t.bucket);
        if (bucket == m_buckets.constEnd() || !bucket->objects.contains(t.key))
            return error(404, "NoSuchKey", "The specified key does not exist.");
        return objectReply(200, bucket->objects.value(t.key), bucket->objects.value(t.key).data);
    }

    // Buckets.

    ScriptedReply listBuckets() const
    {
        QByteArray body;
        QXmlStreamWriter xml(&body);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("ListAllMyBucketsResult"));
        xml.writeStartElement(QStringLiteral("Owner"));
        xml.writeTextElement(QStringLiteral("ID"), QStringLiteral("owner"));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("Buckets"));
        for (auto it = m_buckets.cbegin(); it != m_buckets.cend(); ++it) {
            xml.writeStartElement(QStringLiteral("Bucket"));
            xml.writeTextElement(QStringLiteral("Name"), QString::fromUtf8(it.key()));
            xml.writeTextElement(QStringLiteral("CreationDate"), QString::fromUtf8(it->created));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndDocument();
        return ScriptedReply(200, body).header("Content-Type", "application/xml");
    }

    ScriptedReply createBucket(const Target& t, const RecordedRequest& request)
    {
        if (m_buckets.contains(t.bucket))
            return error(409, "BucketNameUnavailable", "The requested bucket name is not available.");
        // The location and storage class are defaults that the elements of the request body can
        // override.
        Bucket bucket{"2026-03-04T05:06:07.000Z", "US", "STANDARD", {}};
        QXmlStreamReader xml(request.body);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("LocationConstraint"))
                bucket.location = xml.readElementText().toUtf8();
            else if (xml.name() == QLatin1String("StorageClass"))
                bucket.storageClass = xml.readElementText().toUtf8();
        }
        // A body that breaks off or isn't well-formed ends the loop with an error, and the bucket
        // is not created.
        if (xml.hasError())
            return error(400, "MalformedBucketConfiguration", "The XML you provided was not well-formed.");
        m_buckets.insert(t.bucket, bucket);
        return ScriptedReply(200);
    }

    ScriptedReply deleteBucket(const Target& t)
    {
        if (!m_buckets.contains(t.bucket))
            return error(404, "NoSuchBucket", "The specified bucket does not exist.");
        // Objects are not deleted along with the bucket; a client has to empty it first.
        if (!m_buckets.value(t.bucket).objects.isEmpty())
            return error(409, "BucketNotEmpty", "The bucket you tried to delete is not empty.");
        m_buckets.remove(t.bucket);
        return ScriptedReply(204);
    }

    // Lists one page of keys, folding those that share a folder into one prefix when a delimiter
    // is given. Keys and folders count together towards max-keys, and both can serve as the marker
    // of the next page.
    ScriptedReply list(const Target& t) const
    {
        // handle() calls this before its own bucket check, so the lookup has to cope with a
        // missing bucket.
        const auto bucket = m_buckets.constFind(t.bucket);
        if (bucket == m_buckets.constEnd())
            return error(404, "NoSuchBucket", "The specified bucket does not exist.");
        const QByteArray prefix = t.query.value("prefix");
        const QByteArray marker = t.query.value("marker");
        const QByteArray delimiter = t.query.value("delimiter");
        const int maxKeys = t.query.contains("max-keys") ? t.query.value("max-keys").toInt() : 1000;

        QList<QByteArray> keys;
        QList<QByteArray> prefixes;
        QByteArray last;
        bool truncated = false;
        // The map iterates in byte order, which keeps the keys of one folder next to each other
        // and makes paging by marker work.
        for (auto it = bucket->objects.cbegin(); it != bucket->objects.cend(); ++it) {
            const QByteArray& key = it.key();
            if (!key.startsWith(prefix))
                continue;
            QByteArray entry = key;
            bool folder = false;
            if (!delimiter.isEmpty()) {
                // Searched only past the prefix. With prefix "a/" and delimiter "/", "a/b/c" has
                // the delimiter at 3 and becomes the folder "a/b/", while "a/d" stays a key.
                const int at = key.indexOf(delimiter, prefix.size());
                if (at >= 0) {
                    entry = key.left(at + delimiter.size());
                    folder = true;
                }
            }
            // Compares the folded entry, not the key: the marker "a/b/" thus skips all of
            // "a/b/...", which by key alone would sort after it. Looking at the last folder is
            // enough, thanks to the order.
            if (entry <= marker || (folder && !prefixes.isEmpty() && prefixes.last() == entry))
                continue;
            // Checked only when a further entry turns up, so two entries with max-keys 2 make a
            // complete page, not a truncated one.
            if (keys.size() + prefixes.size() == maxKeys) {
                truncated = true;
                break;
            }
            (folder ? prefixes : keys).append(entry);
            // The last entry accepted, key or folder, becomes NextMarker; sent back as the marker,
            // it continues right after this page.
            last = entry;
        }

        QByteArray body;
        QXmlStreamWriter xml(&body);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("ListBucketResult"));
        xml.writeTextElement(QStringLiteral("Name"), QString::fromUtf8(t.bucket));
        xml.writeTextElement(QStringLiteral("Prefix"), QString::fromUtf8(prefix));
        xml.writeTextElement(QStringLiteral("Marker"), QString::fromUtf8(marker));
        xml.writeTextElement(QStringLiteral("IsTruncated"), truncated ? QStringLiteral("true") : QStringLiteral("false"));
        if (truncated)
            xml.writeTextElement(QStringLiteral("NextMarker"), QString::fromUtf8(last));
        for (const QByteArray& key : keys) {
            const Object& object = bucket->objects.value(key);
            xml.writeStartElement(QStringLiteral("Contents"));
            xml.writeTextElement(QStringLiteral("Key"), QString::fromUtf8(key));
            xml.writeTextElement(QStringLiteral("LastModified"), QStringLiteral("2026-03-05T07:04:09.000Z"));
            xml.writeTextElement(QStringLiteral("ETag"), QString::fromLatin1(object.etag));
            xml.writeTextElement(QStringLiteral("Size"), QString::number(object.data.size()));
            xml.writeEndElement();
        }
        for (const QByteArray& folder : prefixes) {
            xml.writeStartElement(QStringLiteral("CommonPrefixes"));
            xml.writeTextElement(QStringLiteral("Prefix"), QString::fromUtf8(folder));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        return ScriptedReply(200, body).header("Content-Type", "application/xml");
    }

    // Objects.

    static QByteArray etagOf(const QByteArray& data)
    {
        return '"' + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + '"';
    }

    // Takes the metadata from the headers only; data and etag are left for put() or chunk() to
    // fill in. Meta names are lowered, so a test looks them up in lower case.
    static Object objectOf(const RecordedRequest& request)
    {
        Object object;
        object.contentType = request.header("Content-Type");
        object.contentEncoding = request.header("Content-Encoding");
        for (const auto& h : request.headers) {
            const QByteArray name = h.first.toLower();
            if (name.startsWith("x-goog-meta-"))
                object.meta.insert(name, h.second);
        }
        return object;
    }

    static ScriptedReply objectReply(int status, const Object& object, const QByteArray& body)
    {
        ScriptedReply reply(status, body);
        reply.header("ETag", object.etag);
        if (!object.contentType.isEmpty())
            reply.header("Content-Type", object.contentType);
        if (!object.contentEncoding.isEmpty())
            reply.header("Content-Encoding", object.contentEncoding);
        for (auto it = object.meta.cbegin(); it != object.meta.cend(); ++it)
            reply.header(it.key(), it.value());
        // The size of the whole object even for a range: the first 100 bytes of a 1000-byte object
        // come with 1000 here.
        reply.header("x-goog-stored-content-length", QByteArray::number(object.data.size()));
        return reply;
    }

    ScriptedReply put(const Target& t, const RecordedRequest& request)
    {
        Object object = objectOf(request);
        object.data = request.body;
        object.etag = etagOf(object.data);
        // An object already stored under the key is replaced together with its metadata.
        m_buckets[t.bucket].objects.insert(t.key, object);
        return ScriptedReply(200).header("ETag", object.etag);
    }

    ScriptedReply get(const Target& t, const RecordedRequest& request) const
    {
        const Bucket& bucket = m_buckets[t.bucket];
        if (!bucket.objects.contains(t.key))
            return error(404, "NoSuchKey", "The specified key does not exist.");
        const Object object = bucket.objects.value(t.key);
        const QByteArray match = request.header("If-Match");
        // Checked before the range, so a client resuming a download learns that the object has
        // changed instead of getting bytes of another version.
        if (!match.isEmpty() && match != object.etag)
            return error(412, "PreconditionFailed", "At least one of the pre-conditions you specified did not hold.");
        const QByteArray range = request.header("Range");
        if (range.isEmpty())
            return objectReply(200, object, object.data);
        const QByteArrayList ends = range.mid(qstrlen("bytes=")).split('-');
        const qint64 first = ends.value(0).toLongLong();
        // The end is inclusive and clipped to the object: "bytes=100-199" of 150 bytes becomes 100
        // to 149, a body of 50 bytes.
        const qint64 last = qMin<qint64>(ends.value(1).toLongLong(), object.data.size() - 1);
        // A start at or past the end is refused, so no range of an empty object can be satisfied.
        if (!range.startsWith("bytes=") || first >= object.data.size() || last < first)
            return error(416, "InvalidRange", "The requested range cannot be satisfied.");
        return objectReply(206, object, object.data.mid(static_cast<int>(first), static_cast<int>(last - first + 1)))
            .header("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                         + QByteArray::number(object.data.size()));
    }

    ScriptedReply remove(const Target& t)
    {
        // remove() gives the number of entries taken out, so 0 means that the key was not there.
        if (!m_buckets[t.bucket].objects.remove(t.key))
            return error(404, "NoSuchKey", "The specified key does not exist.");
        return ScriptedReply(204);
    }

    // Resumable uploads.

    ScriptedReply startSession(const Target& t, const RecordedRequest& request)
    {
        const QByteArray id = "ADPycdt-fake_" + QByteArray::number(++m_serial);
        // The metadata is kept from this request, as chunk() reads none from the later ones.
        m_sessions.insert(id, Session{t.bucket, t.key, objectOf(request), {}, false});
        if (m_omitUploadId)
            return ScriptedReply(201);
        // The raw path is reused, so the key keeps its encoding, and upload_id makes classify()
        // treat a PUT to this address as a chunk.
        return ScriptedReply(201)
            .header("X-GUploader-UploadID", id)
            .header("Location", m_server.url(QString::fromLatin1(t.rawPath) + QStringLiteral("?upload_id=")
                                             + QString::fromLatin1(id))
                                    .toString()
                                    .toLatin1());
    }

    // Tells the client how far the upload has got. The range is inclusive, so 262144 bytes held
    // read "bytes=0-262143"; with nothing held there is no Range header at all.
    ScriptedReply incomplete(const Session& session) const
    {
        ScriptedReply reply(308);
        reply.reason = "Resume Incomplete";
        if (!session.received.isEmpty())
            reply.header("Range", "bytes=0-" + QByteArray::number(session.received.size() - 1));
        // Covers everything received so far, not just the latest chunk.
        reply.header("X-Range-MD5", QCryptographicHash::hash(session.received, QCryptographicHash::Md5).toBase64());
        return reply;
    }

    // Takes the next piece of an upload, or a question about its progress, and stores the object
    // once the stated total is reached. The answer is 308 until then and 200 afterwards. A refused
    // range or size leaves the received bytes unchanged.
    ScriptedReply chunk(const Target& t, const RecordedRequest& request)
    {
        const QByteArray id = t.query.value("upload_id");
        if (!m_sessions.contains(id))
            return refuse("resumable-chunk", QStringLiteral("unknown upload id"),
                          error(404, "NoSuchUpload", "The upload does not exist."));
        // A reference, so the changes below land in the map itself.
        Session& session = m_sessions[id];
        // A client that missed the final answer may ask again; it gets the same ETag, and nothing
        // is stored twice.
        if (session.done)
            return ScriptedReply(200).header("ETag", session.object.etag);

        // "bytes a-b/T", "bytes a-b/*", "bytes */T" or "bytes */*".
        const QByteArray range = request.header("Content-Range");
        if (!range.startsWith("bytes "))
            return refuse("resumable-chunk", QStringLiteral("no Content-Range"),
                          error(400, "InvalidArgument", "Content-Range", {{"ArgumentName", "Content-Range"}}));
        const QByteArrayList halves = range.mid(6).split('/');
        const QByteArray span = halves.value(0);
        const QByteArray totalText = halves.value(1);
        const bool totalKnown = totalText != "*";
        // "*" converts to 0, so this value means something only while totalKnown is true.
        const qint64 total = totalText.toLongLong();
        if (span != "*") {
            const QByteArrayList ends = span.split('-');
            const qint64 first = ends.value(0).toLongLong();
            const qint64 last = ends.value(1).toLongLong();
            // A chunk must start where the received data ends: with 262144 bytes held, the next
            // one starts at 262144. Gaps and repeats are both refused.
            if (first != session.received.size())
                return refuse("resumable-chunk", QStringLiteral("range out of step: ") + QString::fromLatin1(range),
                              error(400, "InvalidArgument", "Content-Range", {{"ArgumentName", "Content-Range"}}));
            // Both ends are inclusive, so 0-262143 needs a body of 262144 bytes.
            if (request.body.size() != last - first + 1)
                return refuse("resumable-chunk", QStringLiteral("body and range differ"),
                              error(400, "InvalidArgument", "Content-Range", {{"ArgumentName", "Content-Range"}}));
            // An open total marks a chunk as not the last: 524288 bytes are two granules and pass,
            // 300000 are refused. A chunk that states the total may have any size.
            if (!totalKnown && request.body.size() % Granule != 0)
                return refuse("resumable-chunk", QStringLiteral("non-final chunk of ") + QString::number(request.body.size()),
                              error(400, "InvalidArgument", "Chunk size", {{"ArgumentName", "Content-Range"}}));
            qint64 keep = request.body.size();
            if (m_keepLimit >= 0) {
                // With a limit of 100 for a chunk of 262144 at the start, 100 bytes are kept, the
                // 308 reports "bytes=0-99", and the client has to go on from 100.
                keep = qMin(keep, m_keepLimit);
                m_keepLimit = -1;
            }
            session.received += request.body.left(static_cast<int>(keep));
        } else if (!request.body.isEmpty()) {
            return refuse("resumable-chunk", QStringLiteral("body without range"),
                          error(400, "InvalidArgument", "Content-Range", {{"ArgumentName", "Content-Range"}}));
        }
        if (totalKnown && session.received.size() > total)
            return refuse("resumable-chunk", QStringLiteral("more than the total"),
                          error(400, "InvalidArgument", "Content-Range", {{"ArgumentName", "Content-Range"}}));
        if (!totalKnown || session.received.size() < total)
            return incomplete(session);

        session.done = true;
        session.object.data = session.received;
        session.object.etag = etagOf(session.received);
        // Bucket and key come from the start request, not from the address of this one.
        m_buckets[session.bucket].objects.insert(session.key, session.object);
        return ScriptedReply(200).header("ETag", session.object.etag);
    }

    // Guards the data members below, which the server's thread and the test's thread share;
    // mutable because the const inspection methods lock it too.
    mutable QMutex m_mutex;
    QMap<QByteArray, Bucket> m_buckets;
    QHash<QByteArray, Session> m_sessions;
    QHash<QByteArray, QByteArray> m_hmacKeys;
    // Account email to public key in PEM form.
    QHash<QByteArray, QByteArray> m_serviceAccounts;
    QString m_python;
    bool m_verifyAssertions = false;
    QByteArray m_project;
    QByteArray m_clientId;
    QByteArray m_clientSecret;
    QHash<QByteArray, bool> m_codes; // code -> used
    QSet<QByteArray> m_refreshTokens;
    // Access token to the UTC time at which it expires.
    QHash<QByteArray, QDateTime> m_tokens;
    int m_tokenLife = 3600;
    // Bytes to keep of the next chunk; -1 stands for no limit, since 0 is a valid one.
    qint64 m_keepLimit = -1;
    bool m_omitUploadId = false;
    // One counter for codes, tokens and upload ids; it is raised before each use and never reset.
    quint64 m_serial = 0;
    // Replies waiting to be used, as pairs of kind and reply, oldest first.
    QList<QPair<QByteArray, ScriptedReply>> m_injected;
    QList<Call> m_calls;
    QStringList m_refusals;
    // Last, so that it goes first: its thread, which answers from the members above, has
    // ended before they go.
    ScriptedHttpServer m_server;
};

} // namespace NrqTest
