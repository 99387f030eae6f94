#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tamvo::backend {

// The recognizer takes 16 kHz mono 16-bit WAV only; meetings arrive as AAC in ".m4a" (or any
// other file FFmpeg reads). These turn a recording into that WAV.

// Mono samples at `sampleRate` as 16 kHz signed 16-bit little-endian PCM: each output sample is
// the mean of the input samples it stands for (which keeps most of what lies above 8 kHz from
// folding back into speech), clipped to the 16-bit range. Empty for no samples or a bad rate.
QByteArray pcm16kFromMono(const std::vector<float>& mono, double sampleRate);

// The microphone file, and the system track when given, decoded and mixed into one 16 kHz mono
// WAV, so that the transcript holds both sides of the meeting. A system track that cannot be
// decoded is left out; a microphone file that cannot be decoded gives none and `why`.
std::optional<QByteArray> speechWavFromRecording(const QString& micPath, const std::optional<QString>& systemPath,
                                                 QString* why);
// The same written to the WAV file `wavPath`, a piece at a time: an hour's meeting never sits in
// memory whole. `scratch` is a folder for the tracks on their way. False with `why` when the
// microphone file cannot be decoded or the file cannot be written.
bool writeSpeechWavFromRecording(const QString& micPath, const std::optional<QString>& systemPath, const QString& wavPath,
                                 const QString& scratch, QString* why);

}  // namespace tamvo::backend
