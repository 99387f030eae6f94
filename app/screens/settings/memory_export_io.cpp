#include "screens/settings/memory_export_io.h"

#include "platform/link_opener.h"

#include "os/url_opener.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <stdexcept>

namespace tamvo {

QString exportMemoryJson(const nlohmann::ordered_json& data, QString documentsDir, os::UrlOpener* opener) {
    if (documentsDir.isEmpty()) documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documentsDir.isEmpty() || !QDir().mkpath(documentsDir))
        throw std::runtime_error("the documents folder is not available");
    const QString path = QDir(documentsDir).filePath(QStringLiteral("tamvo-memory.json"));
    const std::string text = data.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("the export file cannot be opened");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        throw std::runtime_error("the export file cannot be written");
    // Linux has no "reveal in the file manager" that every desktop honours: show the folder.
    os::UrlOpener& shower = opener ? *opener : desktopUrlOpener();
    if (!shower.openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
        throw std::runtime_error("the documents folder cannot be shown");
    return path;
}

}  // namespace tamvo
