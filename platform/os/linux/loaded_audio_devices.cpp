#include "os/linux/loaded_audio_devices.h"

#include "os/linux/loadable_module.h"

#include <QCoreApplication>
#include <QDir>

namespace tamvo::os {

namespace {

QString unavailable(const QString& reason) {
    return QStringLiteral("The audio module could not be loaded: %1").arg(reason);
}

// Each stand-in makes the module's object on its first use that needs one; calls that need none
// (stopping what never started) load nothing.
class LoadedAudioInput final : public AudioInput {
public:
    explicit LoadedAudioInput(std::shared_ptr<LoadedAudioDevices> devices);
    ~LoadedAudioInput() override;

    AudioFormat inputFormat() const override;
    std::optional<AudioInputError> start(int framesPerBuffer, Tap tap) override;
    void stop() override;
    bool isRunning() const override;
    void rebuild() override;
    std::optional<QString> defaultDeviceName() const override;

private:
    AudioInput* loaded() const;

    const std::shared_ptr<LoadedAudioDevices> _devices;
    mutable std::unique_ptr<AudioInput> _input;
};

LoadedAudioInput::LoadedAudioInput(std::shared_ptr<LoadedAudioDevices> devices) : _devices(std::move(devices)) {}

LoadedAudioInput::~LoadedAudioInput() = default;

AudioInput* LoadedAudioInput::loaded() const {
    if (_input) return _input.get();
    const AudioDeviceModule* module = _devices->module();
    if (!module) return nullptr;
    _input.reset(module->makeAudioInput());
    auto* self = const_cast<LoadedAudioInput*>(this);
    connect(_input.get(), &AudioInput::configurationChanged, self, &AudioInput::configurationChanged);
    return _input.get();
}

AudioFormat LoadedAudioInput::inputFormat() const {
    if (AudioInput* input = loaded()) return input->inputFormat();
    return {};
}

std::optional<AudioInputError> LoadedAudioInput::start(int framesPerBuffer, Tap tap) {
    if (AudioInput* input = loaded()) return input->start(framesPerBuffer, std::move(tap));
    return AudioInputError{AudioInputError::Code::startFailed, unavailable(_devices->loadError())};
}

void LoadedAudioInput::stop() {
    if (_input) _input->stop();
}

bool LoadedAudioInput::isRunning() const { return _input && _input->isRunning(); }

void LoadedAudioInput::rebuild() {
    // Never used, it holds no connection to drop; the first use opens a fresh one.
    if (_input) _input->rebuild();
}

std::optional<QString> LoadedAudioInput::defaultDeviceName() const {
    if (AudioInput* input = loaded()) return input->defaultDeviceName();
    return std::nullopt;
}

class LoadedAudioPlayer final : public AudioPlayer {
public:
    explicit LoadedAudioPlayer(std::shared_ptr<LoadedAudioDevices> devices);
    ~LoadedAudioPlayer() override;

    std::optional<AudioPlayerError> load(const QByteArray& encoded) override;
    bool play() override;
    bool isPlaying() const override;
    void stop() override;

private:
    AudioPlayer* loaded();

    const std::shared_ptr<LoadedAudioDevices> _devices;
    std::unique_ptr<AudioPlayer> _player;
};

LoadedAudioPlayer::LoadedAudioPlayer(std::shared_ptr<LoadedAudioDevices> devices) : _devices(std::move(devices)) {}

LoadedAudioPlayer::~LoadedAudioPlayer() = default;

AudioPlayer* LoadedAudioPlayer::loaded() {
    if (_player) return _player.get();
    const AudioDeviceModule* module = _devices->module();
    if (!module) return nullptr;
    _player.reset(module->makeAudioPlayer());
    connect(_player.get(), &AudioPlayer::finished, this, &AudioPlayer::finished);
    return _player.get();
}

std::optional<AudioPlayerError> LoadedAudioPlayer::load(const QByteArray& encoded) {
    if (AudioPlayer* player = loaded()) return player->load(encoded);
    return AudioPlayerError{AudioPlayerError::Code::outputUnavailable, unavailable(_devices->loadError())};
}

// Nothing can have been loaded into a player that is not there yet.
bool LoadedAudioPlayer::play() { return _player && _player->play(); }

bool LoadedAudioPlayer::isPlaying() const { return _player && _player->isPlaying(); }

void LoadedAudioPlayer::stop() {
    if (_player) _player->stop();
}

QCoro::Task<SystemAudioStart> failedStart(QString reason) {
    co_return SystemAudioStart{SystemAudioStart::Outcome::failed,
                               SystemAudioError{SystemAudioError::Code::unavailable, unavailable(reason)}};
}

class LoadedSystemAudioCapture final : public SystemAudioCapture {
public:
    explicit LoadedSystemAudioCapture(std::shared_ptr<LoadedAudioDevices> devices);
    ~LoadedSystemAudioCapture() override;

    QCoro::Task<SystemAudioStart> start(double sampleRate, int channelCount, Sink sink) override;
    void stop() override;
    bool isCapturing() const override;
    bool excludesOwnAudio() const override;

private:
    SystemAudioCapture* loaded() const;

    const std::shared_ptr<LoadedAudioDevices> _devices;
    mutable std::unique_ptr<SystemAudioCapture> _capture;
};

LoadedSystemAudioCapture::LoadedSystemAudioCapture(std::shared_ptr<LoadedAudioDevices> devices)
    : _devices(std::move(devices)) {}

LoadedSystemAudioCapture::~LoadedSystemAudioCapture() = default;

SystemAudioCapture* LoadedSystemAudioCapture::loaded() const {
    if (_capture) return _capture.get();
    const AudioDeviceModule* module = _devices->module();
    if (!module) return nullptr;
    _capture.reset(module->makeSystemAudioCapture());
    auto* self = const_cast<LoadedSystemAudioCapture*>(this);
    connect(_capture.get(), &SystemAudioCapture::stoppedWithError, self, &SystemAudioCapture::stoppedWithError);
    connect(_capture.get(), &SystemAudioCapture::sourceChanged, self, &SystemAudioCapture::sourceChanged);
    return _capture.get();
}

QCoro::Task<SystemAudioStart> LoadedSystemAudioCapture::start(double sampleRate, int channelCount, Sink sink) {
    if (SystemAudioCapture* capture = loaded()) return capture->start(sampleRate, channelCount, std::move(sink));
    return failedStart(_devices->loadError());
}

void LoadedSystemAudioCapture::stop() {
    if (_capture) _capture->stop();
}

bool LoadedSystemAudioCapture::isCapturing() const { return _capture && _capture->isCapturing(); }

bool LoadedSystemAudioCapture::excludesOwnAudio() const {
    const SystemAudioCapture* capture = loaded();
    return capture && capture->excludesOwnAudio();
}

}  // namespace

LoadedAudioDevices::LoadedAudioDevices(QString modulePath) : _modulePath(std::move(modulePath)) {}

QString LoadedAudioDevices::defaultModulePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtamvo_audio_devices.so"));
}

std::shared_ptr<LoadedAudioDevices> LoadedAudioDevices::standard() {
    static const std::shared_ptr<LoadedAudioDevices> devices = std::make_shared<LoadedAudioDevices>(defaultModulePath());
    return devices;
}

const AudioDeviceModule* LoadedAudioDevices::module() {
    const std::lock_guard guard(_lock);
    if (_tried) return _module;
    _tried = true;
    using Entry = const AudioDeviceModule* (*)();
    const auto entry = reinterpret_cast<Entry>(loadModuleEntry(_modulePath, kAudioDeviceModuleEntryPoint, _loadError));
    if (!entry) return nullptr;
    _module = entry();
    if (!_module) _loadError = QStringLiteral("%1 offered no devices").arg(_modulePath);
    return _module;
}

QString LoadedAudioDevices::loadError() {
    const std::lock_guard guard(_lock);
    return _loadError;
}

std::unique_ptr<AudioInput> LoadedAudioDevices::makeAudioInput() {
    return std::make_unique<LoadedAudioInput>(shared_from_this());
}

std::unique_ptr<AudioPlayer> LoadedAudioDevices::makeAudioPlayer() {
    return std::make_unique<LoadedAudioPlayer>(shared_from_this());
}

std::unique_ptr<SystemAudioCapture> LoadedAudioDevices::makeSystemAudioCapture() {
    return std::make_unique<LoadedSystemAudioCapture>(shared_from_this());
}

int LoadedAudioDevices::soundServerInputs() {
    const AudioDeviceModule* module = this->module();
    return module ? module->soundServerInputs() : 0;
}

}  // namespace tamvo::os
