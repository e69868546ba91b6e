#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The signature of an application folder: a manifest naming the
// application, its version and build and every item below the folder (path,
// mode, and the SHA-256 of a file's bytes or a link's target), signed with
// Ed25519. The manifest and its signature live in .signature/ of the folder.
// A folder is valid when the signature verifies with the given public key
// and the folder holds exactly the items of the manifest, as they are listed,
// plus .signature/ holding the manifest and the signature and nothing else.
class MVCodeSignature
{
public:
    struct Entry
    {
        enum class Kind
        {
            File,
            Folder,
            Link
        };
        QString path; // relative, "/"-separated
        Kind kind = Kind::File;
        quint32 mode = 0;  // permission bits
        QByteArray sha256; // files: hex digest
        QString target;    // links
        bool operator==(const Entry&) const = default;
    };
    struct Manifest
    {
        QString name, version, build;
        QList<Entry> entries; // sorted by path
        QByteArray toJson() const;
        static std::optional<Manifest> fromJson(const QByteArray& json);
    };
    enum class Status
    {
        Valid,
        Unsigned, // no signature at all
        Invalid,  // tampered, incomplete, or signed by another key
    };
    struct Result
    {
        Status status = Status::Invalid;
        Manifest manifest; // as signed; filled when the signature verified
        QString reason;    // why it is not valid, for log lines
        bool isValid() const { return status == Status::Valid; }
    };

    // The key this program trusts: the release key it was built with
    // (raw 32 bytes; empty when the build named none, so nothing is trusted).
    static QByteArray trustedPublicKey();
    // For programs built to run against test signatures.
    static void setTrustedPublicKey(const QByteArray& rawKey);
    static QByteArray publicKeyFromHex(const QByteArray& hex);

    static Result verify(const QString& folder);
    static Result verify(const QString& folder, const QByteArray& rawPublicKey);
    // True when the folder carries a signature (not checked here).
    static bool isSigned(const QString& folder);

    // The manifest of the folder when its signature verifies with the key;
    // the items themselves are not compared (for reading what an installed
    // folder claims to be).
    static std::optional<Manifest> signedManifest(const QString& folder, const QByteArray& rawPublicKey,
                                                  QString* reason = nullptr);
    // May a release of this build replace what lies at the destination?
    // Nothing there takes any build; anything else only when it is a
    // Quorvane validly signed with the trusted key (verify) of a lower build.
    // An empty, unsigned, altered or foreign destination is refused.
    static bool isHigherThanInstalled(const QString& build, const QString& destination, QString* reason);
    // The leading decimal integer of a build text (blanks and a sign
    // allowed), 0 without one.
    static qint64 buildNumber(const QString& text);

    // What the folder holds now, in manifest form; none when an item cannot
    // be read or is of a kind a manifest cannot hold.
    static std::optional<QList<Entry>> scan(const QString& folder, QString* reason = nullptr);

    // Writes .signature/ for the folder with the PEM private key.
    static bool sign(const QString& folder, const QByteArray& privateKeyPem, const QString& name,
                     const QString& version, const QString& build, QString* error);
    // The raw public key of a PEM private key (empty on failure).
    static QByteArray publicKeyOfPrivateKey(const QByteArray& privateKeyPem);

    static inline const QString kManifestFile = QStringLiteral(".signature/manifest.json");
    static inline const QString kSignatureFile = QStringLiteral(".signature/signature");
    static inline const QString kSignatureFolderName = QStringLiteral(".signature");
};
