#pragma once

#include "core/json_fields.h"

#include <QByteArray>

namespace tamvo::update {

// Objects rebuilt with their members in ascending order of the keys' UTF-16 code units, at every
// depth; arrays keep their order.
Json sortJsonValue(const Json& value);

// The exact compact text that signatures cover: no white space, members in their given order,
// only the escapes \" \\ \b \t \n \f \r and \u00xx (lower-case) for other control characters,
// everything else ("/" and non-ASCII included) written as UTF-8.
QByteArray canonicalJsonBytes(const Json& value);

}  // namespace tamvo::update
