#pragma once

#include <QByteArray>

#include <array>
#include <optional>

namespace tamvo::os {
struct AudioBuffer;
enum class SampleFormat;
}  // namespace tamvo::os

namespace tamvo {

// The microphone recorder's audio path: conversion of each input buffer to the take's format and
// the measures the meters and the speech detector run on. All are pure, allocation-free apart
// from the converted buffer itself, and safe on the audio thread.

// A take is 16 kHz mono signed 16-bit little-endian PCM.
inline constexpr int kTakeSampleRate = 16000;
inline constexpr int kTakeBytesPerSecond = kTakeSampleRate * 2;

// Five band levels, lowest band first.
using AudioBands = std::array<float, 5>;

// The buffer as 16 kHz mono 16-bit PCM by point sampling (input frame floor(k × rate / 16000) for
// output sample k; no filter). Two or more channels are averaged from the first two. Input at
// 16 kHz or below gives one sample per frame. None for an empty buffer or one without samples.
std::optional<QByteArray> extractInt16Mono16k(const os::AudioBuffer& buffer);

// Root mean square of the first channel's samples (16-bit ones scaled by 1/32767); 0 without
// samples or frames.
float rmsPublic(const os::AudioBuffer& buffer);
// The same measure, used by the tap when the conversion gave nothing.
float rms(const os::AudioBuffer& buffer);
// Largest absolute sample of the first channel, 16-bit samples scaled by 1/32767.
float inputAbsMaxPublic(const os::AudioBuffer& buffer);
// Root mean square of 16-bit little-endian PCM, samples scaled by 1/32767; 0 below one sample.
float rmsInt16(const QByteArray& pcm);
// Largest absolute 16-bit sample, 0..32768 (−32768 counts as 32768); 0 for empty input.
int peakAbsInt16(const QByteArray& pcm);
// The signal split by four one-pole low-pass filters into five bands, each as its root mean
// square. Uses the converted PCM when there is some (at least 17 samples, else zeros), otherwise
// the buffer's first float channel (at least 17 frames, else zeros).
AudioBands compute5Bands(const os::AudioBuffer& buffer, const QByteArray* extracted);

// The number the log gives a sample format: 1 for 32-bit float, 3 for signed 16-bit.
int commonFormatCode(os::SampleFormat format);
// A format's sample rate as a whole number of hertz; 0 when it is not a usable number.
int wholeSampleRate(double sampleRate);

}  // namespace tamvo
