#include "os/linux/ffmpeg_audio_file.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace tamvo::os {

namespace {

QString averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

AudioFileError failure(AudioFileError::Code code, int averr) { return AudioFileError{code, averror(averr)}; }

class FfmpegAudioFile final : public AudioFile {
public:
    FfmpegAudioFile(QString path, AudioFileSettings settings) : _path(std::move(path)), _settings(settings) {}

    ~FfmpegAudioFile() override {
        finish();
        release();
    }

    std::optional<AudioFileError> open() {
        const QByteArray name = QFile::encodeName(_path);
        int status = avformat_alloc_output_context2(&_format, nullptr, "ipod", name.constData());
        if (status < 0 || !_format) return failure(AudioFileError::Code::createFailed, status);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return AudioFileError{AudioFileError::Code::unsupportedFormat, QStringLiteral("No AAC encoder.")};
        _codec = avcodec_alloc_context3(codec);
        if (!_codec) return AudioFileError{AudioFileError::Code::createFailed, QStringLiteral("Out of memory.")};
        _codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        _codec->sample_rate = static_cast<int>(_settings.sampleRate);
        av_channel_layout_default(&_codec->ch_layout, _settings.channelCount);
        _codec->bit_rate = _settings.bitRate;
        _codec->time_base = AVRational{1, _codec->sample_rate};
        if (_format->oformat->flags & AVFMT_GLOBALHEADER) _codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((status = avcodec_open2(_codec, codec, nullptr)) < 0)
            return failure(AudioFileError::Code::unsupportedFormat, status);

        _stream = avformat_new_stream(_format, nullptr);
        if (!_stream) return AudioFileError{AudioFileError::Code::createFailed, QStringLiteral("Out of memory.")};
        if ((status = avcodec_parameters_from_context(_stream->codecpar, _codec)) < 0)
            return failure(AudioFileError::Code::createFailed, status);
        _stream->time_base = _codec->time_base;

        if ((status = avio_open(&_format->pb, name.constData(), AVIO_FLAG_WRITE)) < 0)
            return failure(AudioFileError::Code::createFailed, status);
        AVDictionary* options = nullptr;
        if (_settings.fragmentSeconds > 0) {
            // The index of the stream with the first fragment (its edit list then knows the
            // encoder's delay), and the audio in fragments, each one complete in itself.
            av_dict_set(&options, "movflags", "empty_moov+delay_moov+default_base_moof", 0);
            av_dict_set_int(&options, "frag_duration", static_cast<int64_t>(_settings.fragmentSeconds * 1e6), 0);
            av_dict_set(&options, "use_editlist", "1", 0);
        }
        status = avformat_write_header(_format, &options);
        av_dict_free(&options);
        if (status < 0) return failure(AudioFileError::Code::createFailed, status);
        _headerWritten = true;
        avio_flush(_format->pb);

        AVChannelLayout layout{};
        av_channel_layout_default(&layout, _settings.channelCount);
        status = swr_alloc_set_opts2(&_resampler, &layout, AV_SAMPLE_FMT_FLTP, _codec->sample_rate, &layout,
                                     AV_SAMPLE_FMT_FLT, _codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (status < 0 || !_resampler || (status = swr_init(_resampler)) < 0)
            return failure(AudioFileError::Code::createFailed, status);

        _frameSize = _codec->frame_size > 0 ? _codec->frame_size : 1024;
        _fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, _settings.channelCount, _frameSize * 4);
        _frame = av_frame_alloc();
        _packet = av_packet_alloc();
        if (!_fifo || !_frame || !_packet) return AudioFileError{AudioFileError::Code::createFailed, QStringLiteral("Out of memory.")};
        return std::nullopt;
    }

    QString path() const override { return _path; }

    std::optional<AudioFileError> write(const AudioBuffer& buffer) override {
        if (_finished) return AudioFileError{AudioFileError::Code::writeFailed, QStringLiteral("The file is finished.")};
        if (buffer.format.sampleFormat != SampleFormat::float32 || buffer.format.sampleRate != _settings.sampleRate ||
            buffer.format.channelCount != _settings.channelCount ||
            static_cast<int>(buffer.floatChannels.size()) != _settings.channelCount)
            return AudioFileError{AudioFileError::Code::unsupportedFormat, {}};
        const int frames = buffer.frameLength();
        if (frames <= 0) return std::nullopt;

        // Interleaved input for the converter.
        const int channels = _settings.channelCount;
        _interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            const std::vector<float>& samples = buffer.floatChannels[static_cast<size_t>(c)];
            if (static_cast<int>(samples.size()) < frames) return AudioFileError{AudioFileError::Code::unsupportedFormat, {}};
            for (int i = 0; i < frames; ++i)
                _interleaved[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    samples[static_cast<size_t>(i)];
        }
        _planes.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames) + 64));
        std::vector<uint8_t*> out;
        for (std::vector<float>& plane : _planes) out.push_back(reinterpret_cast<uint8_t*>(plane.data()));
        const auto* in = reinterpret_cast<const uint8_t*>(_interleaved.data());
        const int converted = swr_convert(_resampler, out.data(), frames + 64, &in, frames);
        if (converted < 0) return failure(AudioFileError::Code::writeFailed, converted);
        std::vector<void*> planes(out.begin(), out.end());
        if (av_audio_fifo_write(_fifo, planes.data(), converted) < converted)
            return AudioFileError{AudioFileError::Code::writeFailed, QStringLiteral("Out of memory.")};
        while (av_audio_fifo_size(_fifo) >= _frameSize)
            if (auto error = encodeFromFifo(_frameSize)) return error;
        return std::nullopt;
    }

    std::optional<AudioFileError> finish() override {
        if (_finished) return std::nullopt;
        _finished = true;
        if (!_headerWritten) return AudioFileError{AudioFileError::Code::finishFailed, QStringLiteral("Not open.")};
        std::optional<AudioFileError> error;
        if (const int left = av_audio_fifo_size(_fifo); left > 0) error = encodeFromFifo(left);
        if (!error) error = send(nullptr);
        const int trailer = av_write_trailer(_format);
        if (!error && trailer < 0) error = failure(AudioFileError::Code::finishFailed, trailer);
        const int closed = avio_closep(&_format->pb);
        if (!error && closed < 0) error = failure(AudioFileError::Code::finishFailed, closed);
        if (error) error->code = AudioFileError::Code::finishFailed;
        return error;
    }

private:
    std::optional<AudioFileError> encodeFromFifo(int samples) {
        av_frame_unref(_frame);
        _frame->nb_samples = samples;
        _frame->format = AV_SAMPLE_FMT_FLTP;
        _frame->sample_rate = _codec->sample_rate;
        av_channel_layout_copy(&_frame->ch_layout, &_codec->ch_layout);
        int status = av_frame_get_buffer(_frame, 0);
        if (status < 0) return failure(AudioFileError::Code::writeFailed, status);
        if (av_audio_fifo_read(_fifo, reinterpret_cast<void**>(_frame->data), samples) < samples)
            return AudioFileError{AudioFileError::Code::writeFailed, QStringLiteral("Short read.")};
        _frame->pts = _samplesWritten;
        _samplesWritten += samples;
        return send(_frame);
    }

    // Sends a frame (none: the end) and writes every packet the encoder gives back.
    std::optional<AudioFileError> send(AVFrame* frame) {
        int status = avcodec_send_frame(_codec, frame);
        if (status < 0) return failure(AudioFileError::Code::writeFailed, status);
        while (true) {
            status = avcodec_receive_packet(_codec, _packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::nullopt;
            if (status < 0) return failure(AudioFileError::Code::writeFailed, status);
            av_packet_rescale_ts(_packet, _codec->time_base, _stream->time_base);
            _packet->stream_index = _stream->index;
            status = av_interleaved_write_frame(_format, _packet);
            av_packet_unref(_packet);
            if (status < 0) return failure(AudioFileError::Code::writeFailed, status);
            // A fragment the muxer completed goes to the file now, not when its buffer fills.
            if (_settings.fragmentSeconds > 0) avio_flush(_format->pb);
        }
    }

    void release() {
        if (_format && _format->pb) avio_closep(&_format->pb);
        av_packet_free(&_packet);
        av_frame_free(&_frame);
        if (_fifo) av_audio_fifo_free(_fifo);
        _fifo = nullptr;
        swr_free(&_resampler);
        avcodec_free_context(&_codec);
        if (_format) avformat_free_context(_format);
        _format = nullptr;
    }

    QString _path;
    AudioFileSettings _settings;
    AVFormatContext* _format = nullptr;
    AVCodecContext* _codec = nullptr;
    AVStream* _stream = nullptr;
    SwrContext* _resampler = nullptr;
    AVAudioFifo* _fifo = nullptr;
    AVFrame* _frame = nullptr;
    AVPacket* _packet = nullptr;
    int _frameSize = 1024;
    int64_t _samplesWritten = 0;
    bool _headerWritten = false;
    bool _finished = false;
    std::vector<float> _interleaved;
    std::vector<std::vector<float>> _planes;
};

}  // namespace

AudioFileCreation FfmpegAudioFileWriter::create(const QString& path, const AudioFileSettings& settings) {
    // The encoder's statistics are not ours to print; its errors come back as results.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    if (!(settings.sampleRate > 0) || settings.channelCount <= 0 || settings.channelCount > 8)
        return {nullptr, AudioFileError{AudioFileError::Code::unsupportedFormat, {}}};
    auto file = std::make_unique<FfmpegAudioFile>(path, settings);
    if (std::optional<AudioFileError> error = file->open()) {
        // A file that never opened is not finished into a broken one.
        return {nullptr, error};
    }
    return {std::move(file), std::nullopt};
}

std::optional<DecodedAudio> decodeAudioFile(const QString& path) {
    std::vector<float> mono;
    std::optional<DecodedAudio> decoded =
        decodeAudioFile(path, [&mono](const DecodedAudio&, const float* samples, size_t count) {
            mono.insert(mono.end(), samples, samples + count);
        });
    if (decoded) decoded->mono = std::move(mono);
    return decoded;
}

std::optional<DecodedAudio> decodeAudioFile(const QString& path, const DecodedAudioSink& sink) {
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0) return std::nullopt;
    DecodedAudio decoded;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = false;
    std::vector<float> piece;
    const auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            const int channels = frame->ch_layout.nb_channels;
            piece.clear();
            for (int i = 0; i < frame->nb_samples; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const auto fmt = static_cast<AVSampleFormat>(frame->format);
                    if (fmt == AV_SAMPLE_FMT_FLTP) sum += reinterpret_cast<const float*>(frame->data[c])[i];
                    else if (fmt == AV_SAMPLE_FMT_FLT) sum += reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
                    else if (fmt == AV_SAMPLE_FMT_S16P) sum += reinterpret_cast<const int16_t*>(frame->data[c])[i] / 32768.0f;
                    else if (fmt == AV_SAMPLE_FMT_S16) sum += reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c] / 32768.0f;
                }
                piece.push_back(channels > 0 ? sum / static_cast<float>(channels) : 0.0f);
            }
            if (!piece.empty()) sink(decoded, piece.data(), piece.size());
            av_frame_unref(frame);
        }
    };
    do {
        if (avformat_find_stream_info(format, nullptr) < 0) break;
        const AVCodec* decoder = nullptr;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (index < 0 || !decoder) break;
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, format->streams[index]->codecpar) < 0) break;
        if (avcodec_open2(codec, decoder, nullptr) < 0) break;
        decoded.container = QString::fromUtf8(format->iformat->name);
        decoded.codec = QString::fromUtf8(decoder->name);
        decoded.sampleRate = codec->sample_rate;
        decoded.channelCount = codec->ch_layout.nb_channels;
        decoded.bitRate = format->streams[index]->codecpar->bit_rate;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        ok = true;
    } while (false);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (!ok) return std::nullopt;
    return decoded;
}

}  // namespace tamvo::os

// The entry point the app's LoadedAudioFileWriter resolves when this library is loaded on demand.
extern "C" Q_DECL_EXPORT tamvo::os::AudioFileWriter* tamvo_create_audio_file_writer() {
    return new tamvo::os::FfmpegAudioFileWriter;
}
