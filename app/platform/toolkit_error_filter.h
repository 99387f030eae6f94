#pragma once

#include <QHash>
#include <QString>

namespace tamvo {

// Decides what becomes of an error that the UI toolkit reports: whether it is logged, whether
// the suppression note goes with it and whether the toolkit's own reporting still sees it.
// Some toolkit warnings repeat on every frame; those "noisy" texts are logged only a few times.
class ToolkitErrorFilter {
public:
    struct Verdict {
        bool log = false;
        // The last occurrence of a noisy text that is logged.
        bool suppressFurther = false;
        bool passOn = false;
        // Known benign warnings are logged on their one line, without the stack.
        bool withStack = true;
    };

    // How many occurrences of one noisy text are logged.
    static constexpr int kNoisyLogLimit = 3;

    static bool isNoisy(const QString& text);
    // Warnings the toolkit gives on a machine that lacks something the app copes without (no
    // sound server, a display platform without window management); they say nothing of a fault.
    static bool isBenign(const QString& text);
    // The message of the log line: the text, a line break (or the suppression note) and the
    // stack; the text alone for a benign warning.
    static QString logMessage(const QString& text, const QString& stack, const Verdict& verdict);

    // Counts this occurrence of `text` and answers what to do with it.
    Verdict take(const QString& text);

private:
    // Occurrences since the process started, per exact text. Only noisy texts are limited, so
    // only they are counted: warnings that carry ids would otherwise grow the map forever.
    QHash<QString, int> _seen;
};

}  // namespace tamvo
