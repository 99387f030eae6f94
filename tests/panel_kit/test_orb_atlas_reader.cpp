#include "panels/panel_kit.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_orb_atlas_reader {

// The image plugins this process has loaded so far, from /proc/self/maps.
QStringList loadedImagePlugins() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/self/maps)")};
    QStringList plugins;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.contains("/imageformats/")) continue;
        const QString path = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
        if (!plugins.contains(path)) plugins << path;
    }
    return plugins;
}

// Decoding the atlas loads no image plugin: the asset is read by Qt's own PNG reader.
TEST(OrbAtlasReader, DecodingTheAtlasLoadsNoImagePlugin) {
    ASSERT_TRUE(loadedImagePlugins().isEmpty()) << loadedImagePlugins().join(u' ').toStdString();
    const QImage atlas = AssistantOrb::loadAtlas().result();
    ASSERT_FALSE(atlas.isNull()) << AssistantOrb::atlasPath().toStdString();
    EXPECT_TRUE(loadedImagePlugins().isEmpty()) << loadedImagePlugins().join(u' ').toStdString();
}

}  // namespace test_orb_atlas_reader
}  // namespace tamvo
