#include "engine/hashing/sha256.h"
#include "engine/identity/device_id.h"
#include "engine/identity/tls_identity.h"
#include "platform/errors.h"
#include "test_support.h"

#include <QTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace trovane;

namespace {

struct ParsedCertificate
{
    X509* cert = nullptr;
    ~ParsedCertificate() { X509_free(cert); }
};

X509* readCertificate(const QByteArray& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &data, long(der.size()));
}

} // namespace

class TestTlsIdentity : public QObject
{
    Q_OBJECT

    TlsIdentity m_identity;

private Q_SLOTS:
    void initTestCase()
    {
        m_identity = generateTlsIdentity(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    }

    void certificateProperties()
    {
        ParsedCertificate parsed{readCertificate(pemToDer(m_identity.certificatePem))};
        X509* cert = parsed.cert;
        QVERIFY(cert);
        QCOMPARE(X509_get_version(cert), long(X509_VERSION_3));
        QCOMPARE(ASN1_INTEGER_get(X509_get0_serialNumber(cert)), 1L);
        QCOMPARE(X509_get_signature_nid(cert), NID_sha256WithRSAEncryption);

        X509_NAME* subject = X509_get_subject_name(cert);
        QCOMPARE(X509_NAME_entry_count(subject), 1);
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, 0);
        QCOMPARE(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
        ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        QCOMPARE(ASN1_STRING_type(value), V_ASN1_PRINTABLESTRING);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                            ASN1_STRING_length(value)),
                 QByteArray("Trovane-1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
        QCOMPARE(X509_NAME_cmp(subject, X509_get_issuer_name(cert)), 0);

        int days = 0, seconds = 0;
        QVERIFY(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)));
        QCOMPARE(days, 3650);
        QCOMPARE(seconds, 0);

        QCOMPARE(X509_get_ext_count(cert), 1);
        X509_EXTENSION* extension = X509_get_ext(cert, 0);
        QCOMPARE(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), NID_subject_alt_name);
        QCOMPARE(X509_EXTENSION_get_critical(extension), 0);
        auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension));
        QCOMPARE(sk_GENERAL_NAME_num(names), 2);
        QStringList dnsNames;
        for (int i = 0; i < 2; ++i) {
            GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            QCOMPARE(name->type, GEN_DNS);
            dnsNames << QString::fromLatin1(
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)));
        }
        GENERAL_NAMES_free(names);
        QCOMPARE(dnsNames, (QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}));

        EVP_PKEY* key = X509_get0_pubkey(cert);
        QCOMPARE(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
        QCOMPARE(EVP_PKEY_get_bits(key), 2048);
        BIGNUM* exponent = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(key, "e", &exponent));
        QCOMPARE(BN_get_word(exponent), 65537UL);
        BN_free(exponent);
        QVERIFY(X509_verify(cert, key) == 1);
    }

    void pemForms()
    {
        const QByteArray& key = m_identity.privateKeyPem;
        QVERIFY(key.startsWith("-----BEGIN PRIVATE KEY-----\n"));
        QVERIFY(key.endsWith("\n-----END PRIVATE KEY-----"));
        QVERIFY(!key.contains('\r'));
        const QList<QByteArray> keyLines = key.split('\n');
        for (qsizetype i = 1; i + 2 < keyLines.size(); ++i)
            QCOMPARE(keyLines[i].size(), 64);

        const QByteArray& cert = m_identity.certificatePem;
        QVERIFY(cert.startsWith("-----BEGIN CERTIFICATE-----\n"));
        QVERIFY(cert.endsWith("\n-----END CERTIFICATE-----"));
        const QByteArray body = cert.mid(28, cert.size() - 28 - 26);
        QVERIFY(!body.startsWith('\r') && !body.endsWith('\r'));
        const QList<QByteArray> lines = body.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QVERIFY(lines[i].endsWith('\r'));
            QCOMPARE(lines[i].size(), 65);
        }

        // OpenSSL reads both back, and the key matches the certificate.
        BIO* keyBio = BIO_new_mem_buf(key.constData(), int(key.size()));
        EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        QVERIFY(privateKey);
        X509* parsed = readCertificate(pemToDer(cert));
        QCOMPARE(X509_check_private_key(parsed, privateKey), 1);
        X509_free(parsed);
        EVP_PKEY_free(privateKey);
    }

    void fingerprintIsSha256OfDer()
    {
        QCOMPARE(m_identity.fingerprint, sha256Hex(pemToDer(m_identity.certificatePem)));
        QCOMPARE(m_identity.fingerprint.size(), 64);
        QCOMPARE(m_identity.fingerprint, m_identity.fingerprint.toLower());
        // Blank lines and surrounding spaces do not matter; a missing marker does.
        QByteArray loose = "\n  " + m_identity.certificatePem + "  \n\n";
        QCOMPARE(certificateFingerprint(loose), m_identity.fingerprint);
        QVERIFY_THROWS_EXCEPTION(FormatError, certificateFingerprint(m_identity.certificatePem.mid(5)));
    }

    void storedIdentityLifecycle()
    {
        test::MemorySettingsStore store;
        const QString deviceId = loadDeviceId(store);
        QCOMPARE(loadDeviceId(store), deviceId);

        const TlsIdentity first = loadOrCreateTlsIdentity(store, deviceId);
        QCOMPARE(store.boolean(QStringLiteral("tls_long_lived")), true);
        QCOMPARE(loadOrCreateTlsIdentity(store, deviceId).fingerprint, first.fingerprint);

        forgetTlsIdentity(store);
        QVERIFY(!store.text(QStringLiteral("tls_key")));
        QCOMPARE(store.boolean(QStringLiteral("tls_long_lived")), true);
        const TlsIdentity second = loadOrCreateTlsIdentity(store, deviceId);
        QVERIFY(second.fingerprint != first.fingerprint);
        QCOMPARE(loadDeviceId(store), deviceId);
    }

    void identityBeforeLongLivedRulesIsReplaced()
    {
        test::MemorySettingsStore store;
        QVERIFY(store.setText(QStringLiteral("tls_key"), QString::fromUtf8(m_identity.privateKeyPem)));
        QVERIFY(store.setText(QStringLiteral("tls_cert"), QString::fromUtf8(m_identity.certificatePem)));
        const TlsIdentity replaced = loadOrCreateTlsIdentity(store, QStringLiteral("x"));
        QVERIFY(replaced.fingerprint != m_identity.fingerprint);
        QCOMPARE(store.text(QStringLiteral("tls_cert")), QString::fromUtf8(replaced.certificatePem));
        QCOMPARE(loadOrCreateTlsIdentity(store, QStringLiteral("x")).fingerprint, replaced.fingerprint);
    }

    void failingStoreFailsTheStart()
    {
        test::MemorySettingsStore store;
        store.failWrites = true;
        QVERIFY_THROWS_EXCEPTION(SettingsError, loadDeviceId(store));
        QVERIFY_THROWS_EXCEPTION(SettingsError, loadOrCreateTlsIdentity(store, QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestTlsIdentity)
#include "test_tls_identity.moc"
