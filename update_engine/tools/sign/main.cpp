// tamvo-sign-release: signs a release index or descriptor with an Ed25519 key, or makes a key.
#include "core/json_fields.h"
#include "core/release_index.h"
#include "core/release_signer.h"
#include "core/update_errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace tamvo::update;

// An index signed without an expiry could be served unchanged for ever, holding clients at an old
// state of the feed; the publisher re-signs it at least this often.
constexpr int kDefaultExpiryDays = 30;

int fail(const QString& message) {
    QTextStream(stderr) << "tamvo-sign-release: " << message << Qt::endl;
    return 1;
}

QByteArray readFile(const QString& path) {
    if (path == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) throw UpdateError(QStringLiteral("Cannot read standard input."));
        return in.readAll();
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw UpdateError(QStringLiteral("Cannot read %1: %2").arg(path, in.errorString()));
    return in.readAll();
}

void writeOutput(const QString& path, const QByteArray& data) {
    if (path.isEmpty() || path == QLatin1String("-")) {
        fwrite(data.constData(), 1, size_t(data.size()), stdout);
        return;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        throw UpdateError(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
    }
}

// The private key is created exclusively with mode 0600, so it is never readable by others and
// never replaces an existing key.
void writePrivateKey(const QString& path, const QByteArray& pem) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw UpdateError(QStringLiteral("Cannot create %1 (it must not exist yet).").arg(path));
    const bool ok = ::write(fd, pem.constData(), size_t(pem.size())) == pem.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        throw UpdateError(QStringLiteral("Cannot write %1.").arg(path));
    }
}

int keygen(const QCommandLineParser& parser) {
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty()) return fail(QStringLiteral("keygen needs --out <private-key.pem>."));
    const Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    writePrivateKey(out, key.toPem());
    // Only the public half is ever printed: it is what the trusted-key configuration holds.
    QTextStream(stdout) << key.publicKeyBase64() << Qt::endl;
    return 0;
}

int sign(const QCommandLineParser& parser, const QStringList& inputs) {
    const QString keyPath = parser.value(QStringLiteral("key"));
    const QString keyId = parser.value(QStringLiteral("key-id"));
    if (keyPath.isEmpty() || keyId.trimmed().isEmpty() || inputs.size() != 1) {
        return fail(QStringLiteral("sign needs --key <private-key.pem>, --key-id <id> and one input file."));
    }
    Json document = json::parse(readFile(inputs.first()));
    const QString kindText = parser.value(QStringLiteral("kind"));
    SignedDocumentKind kind = guessSignedDocumentKind(document);
    if (kindText == QLatin1String("index")) {
        kind = SignedDocumentKind::ReleaseIndex;
    } else if (kindText == QLatin1String("descriptor")) {
        kind = SignedDocumentKind::ReleaseDescriptor;
    } else if (!kindText.isEmpty()) {
        return fail(QStringLiteral("--kind must be index or descriptor."));
    }
    const QString expiresIn = parser.value(QStringLiteral("expires-in-days"));
    const bool noExpiry = parser.isSet(QStringLiteral("no-expiry"));
    if (kind != SignedDocumentKind::ReleaseIndex) {
        if (!expiresIn.isEmpty() || noExpiry) return fail(QStringLiteral("--expires-in-days and --no-expiry are for a release index."));
    } else {
        if (!expiresIn.isEmpty() && noExpiry) return fail(QStringLiteral("--expires-in-days and --no-expiry exclude each other."));
        // An expiry the publisher wrote into the index is kept as written.
        const bool ownExpiry = document.contains("expiresAt");
        if (ownExpiry && (!expiresIn.isEmpty() || noExpiry))
            return fail(QStringLiteral("The index names its own expiresAt; drop it or the --expires-in-days / --no-expiry option."));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // When this state of the feed was signed: clients that accepted a later one refuse it.
        if (!document.contains("generatedAt")) document["generatedAt"] = now.toString(Qt::ISODateWithMs).toStdString();
        if (!ownExpiry && !noExpiry) {
            int days = kDefaultExpiryDays;
            if (!expiresIn.isEmpty()) {
                bool ok = false;
                days = expiresIn.toInt(&ok);
                if (!ok || days <= 0) return fail(QStringLiteral("--expires-in-days must be a whole number of days above 0."));
            }
            // Clients refuse the index after this instant: the feed must be re-signed before then.
            document["expiresAt"] = now.addDays(days).toString(Qt::ISODate).toStdString();
        }
        // A date in the future would make every genuine index signed before it look older to the
        // clients that accepted this one, and lock them out until then.
        const ReleaseIndex parsed = ReleaseIndex::fromJson(document);
        const UtcInstant signedAt = toUtcInstant(now);
        if (parsed.generatedAt() && *parsed.generatedAt() > signedAt) {
            return fail(QStringLiteral("generatedAt %1 is in the future (it is %2 now); an index is dated when it is signed.")
                            .arg(formatIsoUtc(*parsed.generatedAt()), formatIsoUtc(signedAt)));
        }
        if (parsed.generatedAt() && parsed.expiresAt() && *parsed.expiresAt() <= *parsed.generatedAt()) {
            return fail(QStringLiteral("expiresAt %1 is not after generatedAt %2; clients would refuse the index at once.")
                            .arg(formatIsoUtc(*parsed.expiresAt()), formatIsoUtc(*parsed.generatedAt())));
        }
    }
    const Ed25519PrivateKey key = Ed25519PrivateKey::fromPem(readFile(keyPath));
    const Json signedDocument = signReleaseDocument(document, kind, key, keyId);
    writeOutput(parser.value(QStringLiteral("output")), QByteArray::fromStdString(signedDocument.dump(2)) + '\n');
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tamvo-sign-release"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Signs a release index (app-archive.json) or release descriptor (release.json).\n"
        "  sign --key KEY.pem --key-id ID [--kind index|descriptor] [--expires-in-days N | --no-expiry] [-o OUT] INPUT|-\n"
        "An index is signed with \"generatedAt\" (now, unless the input has one, which must not be in the future)\n"
        "and \"expiresAt\" (the input's own, else 30 days on by default; after generatedAt): clients refuse an\n"
        "index past its expiry, one dated in the future and one generated before an index they accepted.\n"
        "  keygen --out KEY.pem   (prints the public key in Base64)"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("sign or keygen"));
    parser.addOptions({
        {QStringLiteral("key"), QStringLiteral("Ed25519 private key, PEM."), QStringLiteral("file")},
        {QStringLiteral("key-id"), QStringLiteral("The publicKeyId to sign under."), QStringLiteral("id")},
        {QStringLiteral("kind"), QStringLiteral("index or descriptor (guessed when absent)."), QStringLiteral("kind")},
        {QStringLiteral("expires-in-days"),
         QStringLiteral("index: clients refuse it after this many days (default 30; re-sign the feed before)."),
         QStringLiteral("days")},
        {QStringLiteral("no-expiry"), QStringLiteral("index: sign it without expiresAt (clients accept it for ever).")},
        {{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Signed document (default: stdout)."),
         QStringLiteral("file")},
        {QStringLiteral("out"), QStringLiteral("keygen: where to create the private key."), QStringLiteral("file")},
    });
    parser.process(app);
    QStringList args = parser.positionalArguments();
    if (args.isEmpty()) return fail(QStringLiteral("missing command (sign or keygen)."));
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("keygen")) return keygen(parser);
        if (command == QLatin1String("sign")) return sign(parser, args);
        return fail(QStringLiteral("unknown command ") + command);
    } catch (const std::exception&) {
        return fail(errorText(std::current_exception()));
    }
}
