#include "speech/speech.h"

#include "clock/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtEndian>

#include <memory>

namespace tamvo::backend {
namespace {

constexpr std::chrono::seconds kToolTimeout{120};
// The recogniser needs about a second of one core for each second of speech; its limit grows by
// four times the recording's length beyond the tools' own, so that a long recording, or one heard
// on a machine busy with other work, is not cut off while the recogniser is still at it.
constexpr int kRecognizerSecondsPerSecond = 4;
constexpr qsizetype kBytesPerSecond = 16000 * 2;
constexpr qsizetype kMaxSpokenText = 2000;

QString resolveTool(const QString& configured, const QString& name) {
    if (configured.isEmpty()) return QStandardPaths::findExecutable(name);
    const QFileInfo info(configured);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

quint32 le32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 le16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// One child process's run: whichever of its end, its failure to start or the time-out comes first
// answers, once. The process's signal connections hold it, so it goes with the process; the
// time-out only looks it up, so that a process destroyed unanswered (the server going away) takes
// its timer along instead of leaving one that would later touch the destroyed process.
struct ToolRun {
    QPointer<QProcess> process;
    std::function<void(std::optional<QByteArray>, QString)> done;
    std::unique_ptr<Timer> timer;
    bool finished = false;

    void finish(std::optional<QByteArray> out, QString error) {
        if (finished) return;
        finished = true;
        timer.reset();
        if (process) process->deleteLater();
        done(std::move(out), std::move(error));
    }
};

// Runs one child process (no shell) and hands its standard output to `done`, or an error text.
void runTool(QObject* owner, const QString& program, const QStringList& arguments, const QByteArray& input,
             std::chrono::seconds limit, std::function<void(std::optional<QByteArray>, QString)> done) {
    auto* process = new QProcess(owner);
    auto run = std::make_shared<ToolRun>();
    run->process = process;
    run->done = std::move(done);
    QObject::connect(process, &QProcess::finished, process, [run, program](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) {
            run->finish(std::nullopt, QStringLiteral("%1 failed (exit %2)").arg(QFileInfo(program).fileName()).arg(code));
            return;
        }
        run->finish(run->process->readAllStandardOutput(), {});
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [run, program](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            run->finish(std::nullopt, QStringLiteral("%1 could not start").arg(QFileInfo(program).fileName()));
        }
    });
    const std::weak_ptr<ToolRun> timed = run;
    run->timer = tamvo::clock().singleShot(std::chrono::duration_cast<Millis>(limit), [timed] {
        const std::shared_ptr<ToolRun> late = timed.lock();
        if (!late || late->finished) return;
        if (late->process) late->process->kill();
        late->finish(std::nullopt, QStringLiteral("Speech processing timed out"));
    });
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    if (!input.isNull()) {
        process->write(input);
        process->closeWriteChannel();
    }
}

}  // namespace

Speech::Speech(QString scratchDir, QString recognizerPath, QString synthesizerPath, QObject* parent)
    : QObject(parent),
      _scratchDir(std::move(scratchDir)),
      _recognizer(resolveTool(recognizerPath, QStringLiteral("pocketsphinx_continuous"))),
      _synthesizer(resolveTool(synthesizerPath, QStringLiteral("espeak-ng"))) {}

Speech::~Speech() {
    // Answers of tools still running would reach a server that is going away.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

QString Speech::checkWav(const QByteArray& wav) {
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") {
        return QStringLiteral("Speech must be a WAV file");
    }
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = le32(wav, at + 4);
        if (id == "fmt ") {
            if (at + 24 > wav.size()) break;
            const bool pcm = le16(wav, at + 8) == 1;
            const quint16 channels = le16(wav, at + 10);
            const quint32 rate = le32(wav, at + 12);
            const quint16 bits = le16(wav, at + 22);
            if (!pcm || channels != 1 || rate != 16000 || bits != 16) {
                return QStringLiteral("Speech must be 16 kHz mono 16-bit PCM WAV");
            }
            return {};
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return QStringLiteral("The WAV file has no format chunk");
}

QByteArray Speech::wavFromPcm(const QByteArray& pcm) {
    QByteArray wav;
    auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    return wav + pcm;
}

void Speech::transcribe(const QByteArray& wav, Done done) {
    const QString problem = canTranscribe() ? checkWav(wav) : QString();
    auto file = std::make_shared<QTemporaryFile>(QDir(_scratchDir).filePath(QStringLiteral("speech-XXXXXX.wav")));
    if (problem.isEmpty() && canTranscribe() && (!file->open() || file->write(wav) != wav.size() || !file->flush())) {
        QMetaObject::invokeMethod(this, [done] { done({std::nullopt, QStringLiteral("Cannot store the speech file")}); },
                                  Qt::QueuedConnection);
        return;
    }
    if (!problem.isEmpty()) {
        QMetaObject::invokeMethod(this, [done, problem] { done({std::nullopt, problem}); }, Qt::QueuedConnection);
        return;
    }
    // The temporary file lives until the answer.
    transcribeFile(file->fileName(), [file, done](Result result) { done(std::move(result)); });
}

void Speech::transcribeFile(const QString& path, Done done) {
    if (!canTranscribe()) {
        QMetaObject::invokeMethod(this, [done] {
            done({std::nullopt, QStringLiteral("Speech recognition is not installed on this backend (install pocketsphinx "
                                               "and pocketsphinx-en-us)")});
        }, Qt::QueuedConnection);
        return;
    }
    const QPointer<Speech> self(this);
    const auto start = [self, path, done] {
        if (!self) return;
        const qint64 bytes = QFileInfo(path).size();
        const std::chrono::seconds limit = kToolTimeout + kRecognizerSecondsPerSecond * std::chrono::seconds(bytes / kBytesPerSecond);
        runTool(self, self->_recognizer, {QStringLiteral("-infile"), path, QStringLiteral("-logfn"), QStringLiteral("/dev/null")},
                QByteArray(), limit, [done](std::optional<QByteArray> out, QString error) {
                    if (!out) {
                        done({std::nullopt, error});
                        return;
                    }
                    QStringList lines;
                    for (const QByteArray& line : out->split('\n')) {
                        const QString text = QString::fromUtf8(line).trimmed();
                        if (!text.isEmpty()) lines << text;
                    }
                    done({lines.join(u' '), {}});
                });
    };
    if (_delay <= std::chrono::milliseconds(0)) {
        start();
        return;
    }
    // The timer goes with this object; once it fired it is dropped after its callback returns.
    const quint64 id = ++_delays;
    _waiting[id] = tamvo::clock().singleShot(std::chrono::duration_cast<Millis>(_delay), [self, id, start] {
        start();
        QMetaObject::invokeMethod(self, [self, id] { if (self) self->_waiting.erase(id); }, Qt::QueuedConnection);
    });
}

void Speech::synthesize(const QString& text, AudioDone done) {
    const QString spoken = text.left(kMaxSpokenText).trimmed();
    if (!canSpeak() || spoken.isEmpty()) {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The text goes through standard input, so nothing in it can be read as an option.
    runTool(this, _synthesizer, {QStringLiteral("--stdout"), QStringLiteral("--stdin"), QStringLiteral("-v"), QStringLiteral("en-us")}, spoken.toUtf8(),
            kToolTimeout, [done](std::optional<QByteArray> out, QString) { done(out && !out->isEmpty() ? out : std::nullopt); });
}

}  // namespace tamvo::backend
