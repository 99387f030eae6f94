#include "os/pasteboard.h"

namespace tamvo::os {

const QString Pasteboard::plainTextType = QStringLiteral("text/plain;charset=utf-8");
const QString Pasteboard::passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");

Pasteboard::~Pasteboard() = default;

}  // namespace tamvo::os
