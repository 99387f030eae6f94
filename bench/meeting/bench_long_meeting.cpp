// A meeting of an hour, end to end: its two tracks generated (spoken sentences from espeak-ng with
// tones and pauses on the microphone track, tones on the system track) and written as the meeting
// recorder writes them (AAC in fragmented ".m4a"), then handed over on the app's own road: the
// native side's product bridge, the product channel, the UI layer's product host and its REST
// client, to the built tamvo-backend, with the meeting's key; the app then follows the meeting
// until its summary is made. Prints the meetings the backend made (goal 1), the transcriptions it
// started (goal 1), the upload's time and the time from the finish to the summary.
//
//   bench_long_meeting [--minutes N] [--backend path]

#include "api/models/meeting_models.h"
#include "api/tamvo_client.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "kept/kept_work.h"
#include "native/native_channels.h"
#include "native/product_host.h"
#include "os/linux/ffmpeg_audio_file.h"
#include "product_bridge.h"
#include "product_wire.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtEndian>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace tamvo;
using SteadyClock = std::chrono::steady_clock;

constexpr double kRate = 44100;
const char* const kSentences[] = {
    "Good morning everyone, let us start with the review of last week.",
    "The release is planned for Thursday, and the tests pass on every machine.",
    "We agreed to move the design meeting to Monday at ten.",
    "Sam will write the summary and send it to the whole team tonight.",
    "The budget for the next quarter stays as it is.",
};

// The mono samples of a WAV espeak-ng wrote (16-bit), at 44.1 kHz.
std::vector<float> spoken(const QString& sentence, const QString& path) {
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), path, sentence}) != 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray wav = file.readAll();
    if (wav.size() < 44) return {};
    const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    const auto* samples = reinterpret_cast<const qint16*>(wav.constData() + 44);
    const qsizetype count = (wav.size() - 44) / 2;
    std::vector<float> out;
    const double step = double(rate) / kRate;
    for (double at = 0; at < double(count - 1); at += step) {
        const auto i = static_cast<qsizetype>(at);
        const double f = at - double(i);
        out.push_back(static_cast<float>((samples[i] * (1 - f) + samples[i + 1] * f) / 32768.0));
    }
    return out;
}

std::vector<float> tone(double hz, double seconds, float amplitude) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) out[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * double(i) / kRate));
    return out;
}

// Writes `minutes` of audio made by `next` (called for each piece, until the length is reached).
bool writeTrack(const QString& path, double minutes, const std::function<std::vector<float>(int piece)>& next) {
    os::FfmpegAudioFileWriter writer;
    os::AudioFileCreation created = writer.create(path, os::AudioFileSettings{});
    if (!created.file) return false;
    const auto total = static_cast<qint64>(minutes * 60 * kRate);
    qint64 written = 0;
    for (int piece = 0; written < total; ++piece) {
        std::vector<float> samples = next(piece);
        if (samples.empty()) return false;
        if (qint64(samples.size()) > total - written) samples.resize(size_t(total - written));
        // In buffers of a second, as the recorder hands them over.
        for (size_t at = 0; at < samples.size(); at += size_t(kRate)) {
            const std::vector<float> buffer(samples.begin() + qsizetype(at), samples.begin() + qsizetype(std::min(samples.size(), at + size_t(kRate))));
            if (created.file->write(os::AudioBuffer::fromFloat(kRate, 1, buffer))) return false;
        }
        written += qint64(samples.size());
    }
    return !created.file->finish();
}

QByteArray blockingCall(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url, const QByteArray& body,
                        const QByteArray& contentType) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty()) request.setRawHeader("Content-Type", contentType);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

// The sign-in handshake, approving in place of the browser; the token, or empty.
QString signIn(const QString& apiBase) {
    QNetworkAccessManager manager;
    const QByteArray verifier = QByteArray("meeting-bench-verifier-").append(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toHex();
    const auto json = [](const nlohmann::json& value) { return QByteArray::fromStdString(value.dump()); };
    const nlohmann::json begun = nlohmann::json::parse(
        blockingCall(manager, "POST", QUrl(apiBase + QStringLiteral("/desktop-auth/begin")),
                     json({{"challenge", challenge.toStdString()}, {"client", "macos"}, {"label", "Meeting bench"}}), "application/json")
            .toStdString(),
        nullptr, false);
    if (!begun.is_object() || !begun.contains("state")) return {};
    const QString state = QString::fromStdString(begun["state"].get<std::string>());
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), state);
    form.addQueryItem(QStringLiteral("decision"), QStringLiteral("approve"));
    blockingCall(manager, "POST", QUrl(apiBase + QStringLiteral("/desktop-auth/authorize")), form.toString(QUrl::FullyEncoded).toUtf8(),
                 "application/x-www-form-urlencoded");
    const nlohmann::json exchanged = nlohmann::json::parse(
        blockingCall(manager, "POST", QUrl(apiBase + QStringLiteral("/desktop-auth/exchange")),
                     json({{"state", state.toStdString()}, {"verifier", verifier.toStdString()}}), "application/json")
            .toStdString(),
        nullptr, false);
    if (!exchanged.is_object() || !exchanged["token"].is_string()) return {};
    return QString::fromStdString(exchanged["token"].get<std::string>());
}

struct Outcome {
    std::optional<uiengine::EncodableMap> stored;
    std::optional<uiengine::EncodableMap> summarized;
    QString failure;
    double uploadSeconds = 0;
    double summarySeconds = 0;
};

// The finished meeting handed over as the meeting engine hands it over, then followed.
QCoro::Task<Outcome> handOver(QString mic, QString system, int64_t seconds, QString key) {
    Outcome outcome;
    const SteadyClock::time_point finished = SteadyClock::now();
    // Every argument of an awaited call is a named local: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    QString type = QStringLiteral("general");
    QString language = QStringLiteral("same_as_meeting");
    try {
        auto upload = ProductBridge::runMeetingSession(mic, system, type, language, QString(), QString(), seconds, {}, key);
        outcome.stored = co_await std::move(upload);
        outcome.uploadSeconds = std::chrono::duration<double>(SteadyClock::now() - finished).count();
        outcome.summarized = outcome.stored;
        if (outcome.stored->getString(QStringLiteral("status")) == QLatin1String("processing")) {
            auto follow = ProductBridge::followMeeting(outcome.stored->getString(QStringLiteral("id")));
            outcome.summarized = co_await std::move(follow);
        }
        outcome.summarySeconds = std::chrono::duration<double>(SteadyClock::now() - finished).count();
    } catch (const std::exception& e) {
        outcome.failure = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype minutesAt = args.indexOf(QStringLiteral("--minutes"));
    const double minutes = minutesAt >= 0 && minutesAt + 1 < args.size() ? args[minutesAt + 1].toDouble() : 60.0;
    const qsizetype backendAt = args.indexOf(QStringLiteral("--backend"));
    const QString backend = backendAt >= 0 && backendAt + 1 < args.size() ? args[backendAt + 1] : QStringLiteral(TAMVO_BACKEND_PATH);
    QTemporaryDir dir;

    // The two tracks: speech with pauses and a tone now and then; the other side's tones.
    std::vector<std::vector<float>> sentences;
    for (const char* sentence : kSentences) {
        sentences.push_back(spoken(QString::fromLatin1(sentence), dir.filePath(QStringLiteral("sentence.wav"))));
        if (sentences.back().empty()) {
            std::fprintf(stderr, "bench: espeak-ng could not speak\n");
            return 2;
        }
    }
    const SteadyClock::time_point generating = SteadyClock::now();
    const QString mic = dir.filePath(QStringLiteral("meeting_1_mic.m4a"));
    const QString system = dir.filePath(QStringLiteral("meeting_1_system.m4a"));
    const bool written =
        writeTrack(mic, minutes,
                   [&sentences](int piece) {
                       std::vector<float> out = sentences[size_t(piece) % sentences.size()];
                       const std::vector<float> pause(size_t(kRate * 1.5), 0.0f);
                       out.insert(out.end(), pause.begin(), pause.end());
                       if (piece % 7 == 6) {
                           const std::vector<float> beep = tone(1000, 0.5, 0.2f);
                           out.insert(out.end(), beep.begin(), beep.end());
                       }
                       return out;
                   }) &&
        writeTrack(system, minutes, [](int piece) {
            std::vector<float> out = tone(piece % 2 ? 440 : 660, 2.0, 0.3f);
            const std::vector<float> pause(size_t(kRate * 3), 0.0f);
            out.insert(out.end(), pause.begin(), pause.end());
            return out;
        });
    if (!written) {
        std::fprintf(stderr, "bench: the tracks could not be written\n");
        return 2;
    }
    std::printf("tracks: %.0f min, %.1f + %.1f MB, made in %.1f s\n", minutes, double(QFile(mic).size()) / 1e6,
                double(QFile(system).size()) / 1e6, std::chrono::duration<double>(SteadyClock::now() - generating).count());

    QProcess server;
    QByteArray serverOutput;
    server.setProgram(backend);
    server.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.filePath(QStringLiteral("data"))});
    server.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&server, &QProcess::readyRead, [&] { serverOutput += server.readAll(); });
    server.start();
    QString apiBase;
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/api/v1)"));
    for (int tries = 0; apiBase.isEmpty() && tries < 200 && server.state() != QProcess::NotRunning; ++tries) {
        server.waitForReadyRead(100);
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(serverOutput));
        if (m.hasMatch()) apiBase = m.captured(1);
    }
    const QString token = apiBase.isEmpty() ? QString() : signIn(apiBase);
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench: %s did not start or sign in\n", qPrintable(backend));
        return 2;
    }

    // The two layers over one messenger pair, as in the app.
    const auto pair = uiengine::BinaryMessenger::createPair();
    NativeChannels::bind(pair.second.get());
    const auto client = std::make_shared<TamvoClient>(apiBase, [token]() -> QCoro::Task<std::optional<QString>> { co_return token; });
    ProductHost::bind(client);
    ProductBridge::setChannel(uiengine::MethodChannel(pair.first.get(), productwire::channelName()));
    ProductBridge::markReady();

    const Outcome outcome = QCoro::waitFor(handOver(mic, system, static_cast<int64_t>(minutes * 60), KeptWork::newKey()));
    const std::vector<MeetingItem> meetings = QCoro::waitFor(client->listMeetingItems());
    const qsizetype transcriptions = QString::fromUtf8(serverOutput).count(QStringLiteral("transcription started"));
    if (!outcome.failure.isEmpty()) std::printf("the hand-over failed: %s\n", qPrintable(outcome.failure));
    const QString transcript = outcome.summarized ? outcome.summarized->getString(QStringLiteral("transcript")) : QString();
    std::printf("meetings made: %zu (goal 1)\n", meetings.size());
    std::printf("transcriptions started: %lld (goal 1)\n", static_cast<long long>(transcriptions));
    std::printf("upload, answered once stored: %.1f s\n", outcome.uploadSeconds);
    std::printf("time to summary, from the finish: %.1f s (%.2f of the meeting's length; goal: the summary arrives)\n",
                outcome.summarySeconds, outcome.summarySeconds / (minutes * 60));
    std::printf("transcript: %lld words; status %s\n", static_cast<long long>(transcript.split(u' ', Qt::SkipEmptyParts).size()),
                outcome.summarized ? qPrintable(outcome.summarized->getString(QStringLiteral("status"))) : "none");
    server.terminate();
    server.waitForFinished(10000);
    NativeChannels::bind(nullptr);
    const bool met = meetings.size() == 1 && transcriptions == 1 && outcome.summarized;
    return met ? 0 : 1;
}
