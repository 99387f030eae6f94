#include "store/default_presets.h"

#include "store/context.h"

namespace tamvo::backend {

namespace {

struct DefaultPreset {
    const char* name;
    const char* shortLabel;
    const char* intent;
    const char* outputMode;
    const char* cleanupLevel;
    const char* styleInstruction;
};

// The slots follow the order: Raw is 1, Clean paste (the one a new account starts on) 2.
constexpr DefaultPreset kDefaults[] = {
    {"Raw", "RAW", "paste", "transcribe", "none", ""},
    {"Clean paste", "CLEAN", "paste", "transcribe", "medium", ""},
    {"To English", "→EN", "paste", "translate", "medium", ""},
    {"Compose", "WRITE", "compose", "transcribe", "medium", ""},
    {"Terminal", "TERM", "paste", "transcribe", "light",
     "Write it as a shell command or terminal input: no trailing period, no quotes around it."},
};

}  // namespace

void seedDefaultPresets(const Context& context, const QString& userId) {
    if (context.db.scalar(QStringLiteral("SELECT COUNT(*) FROM presets WHERE user_id = ?"), {userId}).toInt() > 0) return;
    const QString now = context.nowIso();
    int position = 0;
    for (const DefaultPreset& preset : kDefaults) {
        context.db.run(QStringLiteral("INSERT INTO presets (id, user_id, name, short_label, intent, output_mode, "
                                      "output_language, cleanup_level, style_instruction, is_built_in, position, "
                                      "created_at) VALUES (?, ?, ?, ?, ?, ?, 'en', ?, ?, 1, ?, ?)"),
                       {newId(), userId, QString::fromUtf8(preset.name), QString::fromUtf8(preset.shortLabel),
                        QString::fromUtf8(preset.intent), QString::fromUtf8(preset.outputMode),
                        QString::fromUtf8(preset.cleanupLevel), QString::fromUtf8(preset.styleInstruction), position++,
                        now});
    }
    context.bumpConfigRevision(userId);
}

}  // namespace tamvo::backend
