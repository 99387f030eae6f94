#include "os/desktop_appearance.h"

#include <QDBusVariant>

#include <optional>

namespace tamvo::os {

DesktopAppearance::~DesktopAppearance() = default;

namespace {

// The settings service wraps values in one or two variants, depending on the call.
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<uint> unsignedOf(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: {
        const qlonglong number = value.toLongLong();
        if (number < 0) return std::nullopt;
        return static_cast<uint>(number);
    }
    default: return std::nullopt;
    }
}

}  // namespace

bool applyAppearanceSetting(AppearancePreferences& preferences, const QString& settingsNamespace, const QString& key,
                            const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    AppearancePreferences next = preferences;
    if (settingsNamespace == QLatin1String("org.freedesktop.appearance")) {
        const std::optional<uint> number = unsignedOf(value);
        if (!number) return false;
        if (key == QLatin1String("color-scheme")) next.dark = *number == 1;
        else if (key == QLatin1String("reduced-motion")) next.reducedMotion = *number == 1;
        else return false;
    } else if (settingsNamespace == QLatin1String("org.gnome.desktop.interface")) {
        if (key == QLatin1String("color-scheme") && value.metaType().id() == QMetaType::QString)
            next.dark = value.toString() == QLatin1String("prefer-dark");
        else if (key == QLatin1String("enable-animations") && value.metaType().id() == QMetaType::Bool)
            next.reducedMotion = !value.toBool();
        else return false;
    } else {
        return false;
    }
    if (next == preferences) return false;
    preferences = next;
    return true;
}

}  // namespace tamvo::os
