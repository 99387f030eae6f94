#include "core/update_errors.h"

#include <engine/method_channel.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace tamvo::update {

UpdateError::UpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}

ArgumentError::ArgumentError(const QString& name, const QString& message)
    : UpdateError(QStringLiteral("Invalid argument(s) (%1): %2").arg(name, message)), _name(name), _detail(message) {}

FileSystemException::FileSystemException(const QString& message, const QString& path, int osError)
    : UpdateError(message), _path(path), _osError(osError) {}

bool FileSystemException::diskFull() const { return _osError == ENOSPC || _osError == EDQUOT; }

InsufficientDiskSpaceException::InsufficientDiskSpaceException(const QString& path, qint64 neededBytes,
                                                               qint64 availableBytes)
    : FileSystemException(QStringLiteral("The update needs %1 bytes of disk space; %2 bytes are free.")
                              .arg(neededBytes)
                              .arg(availableBytes),
                          path, ENOSPC),
      _neededBytes(neededBytes),
      _availableBytes(availableBytes) {}

FileSystemException writeFailure(const QString& path, const QString& reason) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) return FileSystemException(QString::fromLocal8Bit(std::strerror(error)), path, error);
    // Less than a block left counts as full: the write that came up short took the rest.
    struct statvfs info {};
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::statvfs(folder.constData(), &info) == 0 && qint64(info.f_bavail) * qint64(info.f_frsize) < qint64(info.f_bsize)) {
        return FileSystemException(QString::fromLocal8Bit(std::strerror(ENOSPC)), path, ENOSPC);
    }
    return FileSystemException(reason, path, error);
}

HttpException::HttpException(const QString& message, const QString& uri) : UpdateError(message), _uri(uri) {}

HttpClientException::HttpClientException(const QString& message, const QString& uri)
    : UpdateError(message), _uri(uri) {}

UpdateDownloadSizeLimitException::UpdateDownloadSizeLimitException(const QString& uri, qint64 maximumBytes,
                                                                   qint64 actualBytes)
    : UpdateError(QStringLiteral("Update download from %1 exceeds the %2-byte limit (%3 bytes).")
                      .arg(uri)
                      .arg(maximumBytes)
                      .arg(actualBytes)),
      _uri(uri),
      _maximumBytes(maximumBytes),
      _actualBytes(actualBytes) {}

ProcessException::ProcessException(const QString& message, const QString& executable, const QStringList& arguments)
    : UpdateError(message), _executable(executable), _arguments(arguments) {}

QString errorText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const FormatException& e) {
        return QStringLiteral("FormatException: ") + e.message();
    } catch (const JsonTypeError& e) {
        return QStringLiteral("TypeError: ") + e.message();
    } catch (const StateError& e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (const FileSystemException& e) {
        return QStringLiteral("FileSystemException: %1, path = '%2'").arg(e.message(), e.path());
    } catch (const HttpException& e) {
        return QStringLiteral("HttpException: %1, uri = %2").arg(e.message(), e.uri());
    } catch (const UnsupportedOperationError& e) {
        return QStringLiteral("Unsupported operation: ") + e.message();
    } catch (const ProcessException& e) {
        return QStringLiteral("ProcessException: %1\n  Command: %2 %3")
            .arg(e.message(), e.executable(), e.arguments().join(QLatin1Char(' ')));
    } catch (const ArgumentError& e) {
        return e.message();
    } catch (const uiengine::PlatformException& e) {
        return QStringLiteral("PlatformException(%1, %2, %3)")
            .arg(e.code, e.message.value_or(QStringLiteral("null")),
                 e.details.isNull() ? QStringLiteral("null") : e.details.debugString());
    } catch (const uiengine::MissingPluginException& e) {
        return QStringLiteral("MissingPluginException(") + e.message + QLatin1Char(')');
    } catch (const std::exception& e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

}  // namespace tamvo::update
