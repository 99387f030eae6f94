#pragma once

#include "core/json_fields.h"

#include <QByteArray>

namespace tamvo::update::test {

// A published index as a publisher might write it: members out of order, white space, unknown
// keys, defaults left out, a "shortVersion", an offset time and a non-ASCII app name.
QByteArray publishedIndexText();
// Its exact canonical bytes (signature value blanked).
QByteArray goldenIndexCanonicalBytes();

// A published Linux ZIP descriptor with the same kind of noise, and its canonical bytes.
QByteArray publishedDescriptorText();
QByteArray goldenDescriptorCanonicalBytes();

// A valid descriptor document that table tests patch one rule at a time.
Json validZipDescriptor();

}  // namespace tamvo::update::test
