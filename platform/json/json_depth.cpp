#include "json/json_depth.h"

namespace tamvo::json {

bool nestingWithin(std::string_view text, int maxNesting) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxNesting) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

bool nestingWithin(const QByteArray& text, int maxNesting) {
    return nestingWithin(std::string_view(text.constData(), std::size_t(text.size())), maxNesting);
}

}  // namespace tamvo::json
